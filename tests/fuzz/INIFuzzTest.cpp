/*
 * Fuzzes INIFactory. Random text or mutated INI samples are read into bound fields of every
 * supported type, written back and read again, and the two reads must agree on every field and
 * every unclaimed key. A second test writes random managed keys and values and checks that they
 * read back byte for byte. A third checks that value escaping is undone exactly and leaves no line
 * breaks or NULs. Each test runs its body many times through Repeat, with its own random stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "FuzzSupport.h"
#include "Plintor/INIFactory.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// One field of every kind an INI file binds.
struct Fields {
    // The defaults are not zero, so a field that a read leaves untouched still carries a distinct
    // value into the comparison.
    double real = 0.25;
    float single = 1.5f;
    u32 count = 3;
    u64 big = 1;
    u8 byte = 7;
    i32 offset = -2;
    i64 wide = 5;
    bool flag = true;
    String text = "name";
    Angle<double> angle = Angle<double>::FromDegrees(30);

    // Each key is bound to the address of its field, so the factory writes parsed values straight
    // into this struct, and the struct must outlive any read through the factory.
    void bind(INIFactory& factory) {
        factory.bind("real", &real);
        factory.bind("single", &single);
        factory.bind("count", &count);
        factory.bind("big", &big);
        factory.bind("byte", &byte);
        factory.bind("offset", &offset);
        factory.bind("wide", &wide);
        factory.bind("flag", &flag);
        factory.bind("text", &text);
        factory.bind("angle", &angle);
    }
};

// NaN never equals itself, so two NaNs count as the same value here; otherwise plain equality
// decides, which also treats 0.0 and -0.0 as equal.
template <class F>
bool Same(F a, F b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

void ExpectSameFields(const Fields& a, const Fields& b, const std::string& input) {
    EXPECT_TRUE(Same(a.real, b.real)) << a.real << " vs " << b.real << " from " << Show(input);
    EXPECT_TRUE(Same(a.single, b.single)) << Show(input);
    EXPECT_EQ(a.count, b.count) << Show(input);
    EXPECT_EQ(a.big, b.big) << Show(input);
    EXPECT_EQ(a.byte, b.byte) << Show(input);
    EXPECT_EQ(a.offset, b.offset) << Show(input);
    EXPECT_EQ(a.wide, b.wide) << Show(input);
    EXPECT_EQ(a.flag, b.flag) << Show(input);
    EXPECT_EQ(a.text, b.text) << Show(input);
    EXPECT_TRUE(Same(a.angle.internal(), b.angle.internal())) << Show(input);
}

// Copies the unclaimed keys into an ordered map, so two factories can be compared with ==
// regardless of their own iteration order.
std::map<std::string, std::string> Extras(const INIFactory& factory) {
    std::map<std::string, std::string> out;
    for (auto it = factory.extraOptions().begin(); it != factory.extraOptions().end(); ++it) {
        out[it->first.toStdString()] = it->second.toStdString();
    }
    return out;
}

// Pieces that Mutate splices in: escape sequences, comment and section markers, every line ending,
// a byte-order mark, the bound key names, NaN, infinity, a double overflow and a raw NUL.
const std::vector<std::string> kINITokens = {"=",           "\\",
                                             "\\=",         "\\;",
                                             "\\#",         "\\[",
                                             "\\s",         "\\n",
                                             "\\0",         "\\x",
                                             ";",           "#",
                                             "[",           "]",
                                             "\n",          "\r\n",
                                             "\r",          " ",
                                             "\t",          "\xEF\xBB\xBF",
                                             "real=",       "count=",
                                             "text=",       "flag=",
                                             "angle=",      "single=",
                                             "byte=",       "big=",
                                             "offset=",     "wide=",
                                             "nan",         "-inf",
                                             "1e400",       std::string(1, '\0'),
                                             "[section]\n", "\\\\"};

// Seeds covering escaped separators, comments, sections, extreme integer values, a key with an
// escaped '=', a CRLF line, a repeated key, and malformed lines with no key or no '='.
const std::vector<std::string> kINICorpus = {
    "real=0.5\ncount=12\ntext=a\\=b\\;c\nflag=off\nangle=90\n",
    "\xEF\xBB\xBF; comment\n[section]\nbyte=255\nbig=18446744073709551615\noffset=-7\n",
    "wide=-9223372036854775808\nsingle=3.4e38\nextra\\=key=value\\s\n\\[x=1\r\n",
    "text=\\s lead and trail \\s\ntext=second wins\n#x=1\n key = value \n=novalue\nnoequals\n",
};

// A pick of 0 gives raw bytes, a pick of 1 gives RandomText with '=' and a backslash passed in,
// and any other pick mutates a seed, so most inputs stay close to valid INI.
std::string INIInput(Rng& rng) {
    const u64 pick = Below(rng, 10);
    if (pick == 0) {
        return RandomBytes(rng, 256);
    }
    if (pick == 1) {
        return RandomText(rng, 400, "=\\");
    }
    return Mutate(rng, kINICorpus[Below(rng, kINICorpus.size())], kINITokens, kINICorpus);
}

TEST(INIFuzzTest, ReadValuesSurviveWritingAndReadingAgain) {
    Repeat("INIFuzzTest.ReadWriteRead", 6000, [](Rng& rng, u64) {
        const std::string input = INIInput(rng);
        Fields first;
        INIFactory reader;
        first.bind(reader);
        // The read result is not checked; whatever the reader accepted becomes the baseline for
        // the round trip.
        reader.readText(StringView(input.data(), u32(input.size())));
        // Unclaimed keys are written back as managed keys.
        for (auto it = reader.extraOptions().begin(); it != reader.extraOptions().end(); ++it) {
            reader.addManagedOption(it->first, it->second, false);
        }
        const String written = reader.toText();

        Fields second;
        INIFactory again;
        second.bind(again);
        // A fresh factory with fresh defaults reads the written text, so a field the writer
        // dropped falls back to its default and fails the comparison unless it already held that
        // default.
        again.readText(written);
        ExpectSameFields(first, second, input);
        EXPECT_EQ(Extras(reader), Extras(again)) << Show(input);
        // Turns any EXPECT failure from this run into a fatal assertion, so the run ends there.
        ASSERT_FALSE(::testing::Test::HasFailure());
    });
}

TEST(INIFuzzTest, ManagedKeysAndValuesSurviveAnyBytes) {
    Repeat("INIFuzzTest.Managed", 6000, [](Rng& rng, u64) {
        INIFactory writer;
        std::map<std::string, std::string> expected;
        // Each run adds at least one key. A repeated key overwrites its entry in expected, so the
        // reader must also keep the last value written for it.
        const u64 count = 1 + Below(rng, 6);
        for (u64 i = 0; i < count; ++i) {
            std::string key = Chance(rng, 50) ? RandomBytes(rng, 12) : RandomText(rng, 12, "=");
            const std::string value =
                Chance(rng, 50) ? RandomBytes(rng, 40) : RandomText(rng, 40, "=");
            // Empty keys are skipped before they are added, so the expected map never holds one.
            if (key.empty()) {
                continue;
            }
            writer.addManagedOption(StringView(key.data(), u32(key.size())),
                                    StringView(value.data(), u32(value.size())));
            expected[key] = value;
        }
        const String text = writer.toText();
        INIFactory reader;
        reader.readText(text);
        // The reader binds nothing, so every key lands in its extras and must come back with
        // exactly its bytes, including '=', newlines and NULs.
        ASSERT_EQ(Extras(reader), expected) << Show(text.toStdString());
    });
}

TEST(INIFuzzTest, EscapingIsUndoneExactly) {
    Repeat("INIFuzzTest.Escape", 30000, [](Rng& rng, u64) {
        const std::string input =
            Chance(rng, 50) ? RandomBytes(rng, 64) : Mutate(rng, " a\\b=c;d#e\tf\n ", kINITokens);
        String value(StringView(input.data(), u32(input.size())));
        // After escaping, the value must be free of line breaks and NULs, so it can sit on one
        // line of an INI file.
        INIFactory::ConvertToINIString(value);
        for (u32 i = 0; i < value.size(); ++i) {
            ASSERT_NE(value[i], '\n');
            ASSERT_NE(value[i], '\r');
            ASSERT_NE(value[i], '\0');
        }
        // Unescaping the escaped form must give back the input byte for byte.
        INIFactory::ConvertFromINIString(value);
        ASSERT_EQ(value.toStdString(), input) << Show(input);
        // Undoing arbitrary text never fails or grows it.
        String raw(StringView(input.data(), u32(input.size())));
        INIFactory::ConvertFromINIString(raw);
        ASSERT_LE(raw.size(), input.size());
    });
}

}  // namespace
}  // namespace Kavro
