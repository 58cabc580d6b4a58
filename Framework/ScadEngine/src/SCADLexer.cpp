#include "ScadEngine/SCADLexer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Kavro {

namespace {

// Texts from this size are lexed in chunks on several threads, each thread with at least four
// times the chunk size.
constexpr u32 kParallelFrom = 256 * 1024;
constexpr u32 kChunkBytes = 32 * 1024;
constexpr u32 kChunksPerThread = 4;

// Kinds whose text says more than the kind: the others leave `text` empty.
bool KeepsText(u32 kind) {
    return kind <= SCADTokenKind::e_identifier || kind == SCADTokenKind::e_block_comment ||
           kind == SCADTokenKind::e_invalid;
}

// A run of whole lines lexed on its own. A chunk is first counted as if it started between
// tokens; when a token of an earlier chunk runs past its first byte (a string or block comment
// over the boundary), it is counted again from that token's end and built from there.
struct Chunk {
    // Token starts the first count remembers: a second count that meets one of them is in step
    // with the first from there on.
    static constexpr u32 kProbes = 256;

    u32 begin = 0;        // a line start
    u32 end = 0;          // the next chunk's begin or the text's end
    u32 newlines = 0;     // in [begin, end)
    u32 line = 1;         // of `begin`
    u32 from = 0;         // where its tokens start being looked for
    u32 count = 0;        // tokens starting in [from, end), line comments aside
    u32 last_end = 0;     // end of the last of them; `from` when none
    u32 first = 0;        // index of its first token in the list
    bool filled = false;  // its tokens are built
    u32 probes = 0;
    std::array<u32, kProbes> starts;
};

// Splits at line starts into about `parts` chunks.
Buffer<Chunk> SplitIntoChunks(StringView text, u32 parts) {
    Buffer<Chunk> chunks;
    chunks.reserve(parts);
    const u32 size = text.size();
    u32 begin = 0;
    for (u32 k = 1; k <= parts && begin < size; ++k) {
        u32 end = size;
        if (k < parts) {
            const u32 target = u32(u64(size) * k / parts);
            const u32 newline = target > begin ? text.indexOf('\n', target) : StringView::npos;
            end = newline == StringView::npos ? size : newline + 1;
        }
        if (end > begin) {
            Chunk& chunk = chunks.emplace_back();
            chunk.begin = chunk.from = chunk.last_end = begin;
            chunk.end = end;
            begin = end;
        }
    }
    if (chunks.empty()) {
        chunks.emplace_back();
    }
    return chunks;
}

u32 CountNewlines(const char* p, u32 size) {
    u32 total = 0;
    while (size > 0) {
        // A byte counter over at most 255 bytes: the compiler turns this into wide compares.
        const u32 block = size < 255 ? size : 255;
        u8 count = 0;
        for (u32 i = 0; i < block; ++i) {
            count += p[i] == '\n';
        }
        total += count;
        p += block;
        size -= block;
    }
    return total;
}

// Line and line start of offset `pos` of `chunk`.
void LineAt(StringView text, const Chunk& chunk, u32 pos, u32& line, u32& line_start) {
    line = chunk.line;
    line_start = chunk.begin;
    const char* p = text.data();
    for (u32 i = chunk.begin; i < pos; ++i) {
        if (p[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
}

// Counts the chunk's tokens from `chunk.from`, remembering the first starts.
SCAD_SCANNING_LOOP void CountChunk(StringView text, Chunk& chunk) {
    SCADScanner scanner(text);
    scanner.seek(chunk.from, 1, chunk.from);  // lines play no part in counting
    u32 count = 0;
    u32 last_end = chunk.from;
    for (;;) {
        const SCADRawToken raw = scanner.next();
        if (raw.kind == SCADTokenKind::e_end || raw.start >= chunk.end) {
            break;
        }
        if (count < Chunk::kProbes) {
            chunk.starts[count] = raw.start;
        }
        ++count;
        last_end = raw.end;
    }
    chunk.count = count;
    chunk.last_end = last_end;
    chunk.probes = std::min(count, Chunk::kProbes);
}

// Counts the chunk again from `from`, the end of a token that ran into it. Usually this soon
// meets a token start of the first count: both scans are then between tokens at the same place
// and agree from there, so only the tokens before it are counted again.
SCAD_SCANNING_LOOP void RecountChunk(StringView text, Chunk& chunk, u32 from) {
    const u32 first_count = chunk.count;
    const u32 first_last_end = chunk.last_end;
    const u32 probes = chunk.probes;
    SCADScanner scanner(text);
    scanner.seek(from, 1, from);
    chunk.from = from;
    u32 count = 0;
    u32 last_end = from;
    u32 probe = 0;
    for (;;) {
        const SCADRawToken raw = scanner.next();
        if (raw.kind == SCADTokenKind::e_end || raw.start >= chunk.end) {
            break;
        }
        while (probe < probes && chunk.starts[probe] < raw.start) {
            ++probe;
        }
        if (probe < probes && chunk.starts[probe] == raw.start) {
            chunk.count = count + (first_count - probe);
            chunk.last_end = first_last_end;
            return;
        }
        if (probe == probes && probes < first_count) {
            CountChunk(text, chunk);  // past the remembered starts: count all of it
            return;
        }
        ++count;
        last_end = raw.end;
    }
    chunk.count = count;
    chunk.last_end = last_end;
}

// Builds the chunk's `count` tokens in the raw storage at `out`; on failure destroys them.
SCAD_SCANNING_LOOP void FillChunk(StringView text, Chunk& chunk, SCADToken* out) {
    SCADScanner scanner(text, true);
    u32 line = 1;
    u32 line_start = 0;
    LineAt(text, chunk, chunk.from, line, line_start);
    scanner.seek(chunk.from, line, line_start);
    u32 built = 0;
    try {
        for (;;) {
            const SCADRawToken raw = scanner.next();
            if (raw.kind == SCADTokenKind::e_end || raw.start >= chunk.end) {
                break;
            }
            if (raw.kind == SCADTokenKind::e_line_comment) {
                // The comment goes to the last token of its line (the one it follows). One
                // before the chunk's first token has none: a chunk starts at a line start, so
                // the tokens before it start on earlier lines.
                if (built > 0 && out[built - 1].line == raw.line) {
                    out[built - 1].comment =
                        text.substr(raw.text_start, raw.text_end - raw.text_start).trimmed();
                }
                continue;
            }
            SCADToken* token = ::new (static_cast<void*>(out + built)) SCADToken();
            ++built;
            token->kind = raw.kind;
            token->line = raw.line;
            token->column = raw.column;
            token->start = raw.start;
            token->end = raw.end;
            if (raw.text_end > raw.text_start && KeepsText(raw.kind)) {
                token->text.assign(text.substr(raw.text_start, raw.text_end - raw.text_start));
            }
        }
    } catch (...) {
        std::destroy(out, out + built);
        throw;
    }
    assert(built == chunk.count);
    chunk.filled = true;
}

// Asks for huge pages under a large list before it is first written: far fewer page faults.
void AdviseHugePages(void* data, u64 bytes) {
#if defined(__linux__)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Runs job(0) .. job(count - 1) on up to `threads` threads (the calling one among them), each
// taking the next job when done, so a thread the system holds back delays only its own job.
// Returns the first failure once all have ended.
template <class Job>
std::exception_ptr RunJobs(u32 threads, u32 count, const Job& job) {
    std::vector<std::exception_ptr> errors(count);
    std::atomic<u32> next{0};
    auto work = [&] {
        for (u32 k = next++; k < count; k = next++) {
            try {
                job(k);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads);
        try {
            for (u32 t = 1; t < std::min(threads, count); ++t) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // Fewer threads: the jobs still all run.
        }
        work();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            return error;
        }
    }
    return nullptr;
}

}  // namespace

Buffer<SCADToken> SCADLexer::tokenize(u32 threads) const {
    const StringView text = m_text;
    const u32 size = text.size();
    // Several chunks per thread, so the work evens out when some threads start late.
    u32 parts = 1;
    if (size < kParallelFrom) {
        threads = 1;
    } else {
        if (threads == 0) {
            threads = std::thread::hardware_concurrency();
        }
        threads = std::clamp(threads, 1u, size / (kChunkBytes * kChunksPerThread));
        parts = threads > 1 ? threads * kChunksPerThread : 1;
    }
    Buffer<Chunk> chunks = SplitIntoChunks(text, parts);

    // Count each chunk's tokens as if it started between tokens, then mend the chunks that an
    // earlier token runs into.
    if (const std::exception_ptr error = RunJobs(threads, chunks.size(), [&](u32 k) {
            Chunk& chunk = chunks[k];
            chunk.newlines = CountNewlines(text.data() + chunk.begin, chunk.end - chunk.begin);
            CountChunk(text, chunk);
        })) {
        std::rethrow_exception(error);
    }
    u32 line = 1;
    u32 reached = 0;  // end of the last token so far
    u32 total = 0;
    for (Chunk& chunk : chunks) {
        chunk.line = line;
        line += chunk.newlines;
        if (reached > chunk.begin) {
            RecountChunk(text, chunk, std::min(reached, chunk.end));
        }
        reached = std::max(reached, chunk.last_end);
        chunk.first = total;
        total += chunk.count;
    }

    Buffer<SCADToken> tokens;
    tokens.reserve(total + 1);
    AdviseHugePages(tokens.data(), u64(total + 1) * sizeof(SCADToken));
    tokens.appendInPlace(total, [&](SCADToken* out) {
        const std::exception_ptr error = RunJobs(threads, chunks.size(), [&](u32 k) {
            FillChunk(text, chunks[k], out + chunks[k].first);
        });
        if (error) {
            for (const Chunk& chunk : chunks) {  // a failed chunk destroyed its own
                if (chunk.filled) {
                    std::destroy(out + chunk.first, out + chunk.first + chunk.count);
                }
            }
            std::rethrow_exception(error);
        }
    });
    SCADToken& end = tokens.emplace_back();
    const u32 last_newline = text.lastIndexOf('\n');
    end.kind = SCADTokenKind::e_end;
    end.line = line;  // every newline counted
    end.column = size - (last_newline == StringView::npos ? 0 : last_newline + 1) + 1;
    end.start = end.end = size;
    return tokens;
}

void BufferAllocator<SCADToken>::destroy(SCADToken* first, u32 count) noexcept {
    // Freeing reads every record once: on one thread a few million of them take milliseconds.
    constexpr u32 kTokensPerThread = 1u << 17;
    constexpr u32 kMaxThreads = 16;
    const u32 threads = std::min({std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads,
                                  std::max(count / kTokensPerThread, 1u)});
    auto slice = [first, count, threads](u32 k) {
        std::destroy(first + u64(count) * k / threads, first + u64(count) * (k + 1) / threads);
    };
    std::array<std::jthread, kMaxThreads> helpers;
    for (u32 k = 1; k < threads; ++k) {
        try {
            helpers[k] = std::jthread(slice, k);
        } catch (...) {
            slice(k);  // no thread: this one does it
        }
    }
    slice(0);
}

}  // namespace Kavro
