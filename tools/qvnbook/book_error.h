// The one error type of the address-book tool: a message for the user.
#ifndef QVN_TOOLS_QVNBOOK_BOOK_ERROR_H
#define QVN_TOOLS_QVNBOOK_BOOK_ERROR_H

#include <stdexcept>
#include <string>

namespace qvnbook {

class BookError : public std::runtime_error {
 public:
  explicit BookError(const std::string& message) : std::runtime_error(message) {}
};

// Bad usage of a command: the tool prints the message and exits with 2.
class UsageError : public BookError {
 public:
  using BookError::BookError;
};

}  // namespace qvnbook

#endif
