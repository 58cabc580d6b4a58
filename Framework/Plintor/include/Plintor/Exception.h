#pragma once

#include <exception>

#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

// What went wrong; the number is part of the error's identity (a failed read or write is 5).
enum class ExceptionType : u8 {
    e_generic = 0,
    e_invalid_argument = 1,
    e_out_of_range = 2,
    e_parse_error = 3,
    e_cancelled = 4,
    e_file_error = 5,
    e_unsupported = 6,
};

// The framework's exception: a user-visible message and a type.
class PLINTOR_EXPORT Exception : public std::exception {
public:
    explicit Exception(TranslatedString message, ExceptionType type = ExceptionType::e_generic);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    const TranslatedString& message() const noexcept { return m_message; }
    ExceptionType type() const noexcept { return m_type; }
    const char* what() const noexcept override { return m_message.text().c_str(); }

private:
    TranslatedString m_message;
    ExceptionType m_type;
};

// A file could not be read or written.
class PLINTOR_EXPORT FileException : public Exception {
public:
    // The message names the file ("File error: <path>").
    FileException(const File& file, ExceptionType type);
    FileException(const File& file, ExceptionType type, TranslatedString message);
    ~FileException() override;

    const File& file() const noexcept { return m_file; }

private:
    File m_file;
};

// The user cancelled the operation.
class PLINTOR_EXPORT CancelException : public Exception {
public:
    explicit CancelException(TranslatedString message);
    ~CancelException() override;
};

}  // namespace Kavro
