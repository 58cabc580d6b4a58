#pragma once

#include "CuraEngineAdapter/CuraEngineAdapterExport.h"

#include <functional>

#include "CuraEngineAdapter/CuraEngineCommand.h"
#include "Plintor/Buffer.h"
#include "Plintor/String.h"

namespace Kavro {

// Reads CuraEngine's standard error line by line: errors, the refilled G-code header, the print
// time and the progress. The settings echo ("[WARNING]  -s key="value" ...") repeats snippets
// verbatim over several lines, so it is skipped as a whole: a snippet line that reads "[ERROR]" or
// "Print time (s): 999" there is not CuraEngine's.
class CURAENGINEADAPTER_EXPORT CuraEngineStderr {
public:
    // `job` gives the multi-line values the echo repeats (it must outlive this object).
    explicit CuraEngineStderr(const CuraEngineJob* job = nullptr) : m_job(job) {}

    void line(StringView text);

    // The first line holding "[ERROR]" outside the echo; empty when none.
    const String& error() const { return m_error; }
    // Lines between "Gcode header after slicing:" and "End of gcode header.".
    const Buffer<String>& header() const { return m_header; }
    // "Print time (s): <n>"; NaN when absent.
    double printTimeSeconds() const { return m_print_time; }
    // Called with the fraction of "Progress:<stage>:<i>:<n>\t<fraction>%" lines.
    std::function<void(double)> progress;

private:
    void echo(StringView text);

    const CuraEngineJob* m_job;
    String m_error;
    Buffer<String> m_header;
    double m_print_time = __builtin_nan("");
    bool m_in_header = false;
    bool m_in_echo = false;
    bool m_in_value = false;      // inside a value whose end is found by its closing quote
    u64 m_value_left = 0;         // bytes left of a known multi-line value (a line end counts 1)
    bool m_expect_quote = false;  // a known value is being skipped; its closing quote follows
};

}  // namespace Kavro
