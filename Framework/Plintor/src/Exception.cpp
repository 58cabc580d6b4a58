/*
 * Constructors for the exception types: each one stores a translated message and an ExceptionType.
 * A FileException also keeps the File, and builds a "File error: [file]" message when given none;
 * a CancelException always has the type e_cancelled.
 */
#include "Plintor/Exception.h"

namespace Kavro {

Exception::Exception(TranslatedString message, ExceptionType type)
    : m_message(std::move(message)), m_type(type) {}

Exception::~Exception() = default;

namespace {
TranslatedString FileErrorMessage(const File& file) {
    return TR("File error: [file]").replace("[file]", file.path());
}
}  // namespace

FileException::FileException(const File& file, ExceptionType type)
    : Exception(FileErrorMessage(file), type), m_file(file) {}

FileException::FileException(const File& file, ExceptionType type, TranslatedString message)
    : Exception(std::move(message), type), m_file(file) {}

FileException::~FileException() = default;

CancelException::CancelException(TranslatedString message)
    : Exception(std::move(message), ExceptionType::e_cancelled) {}

CancelException::~CancelException() = default;

}  // namespace Kavro
