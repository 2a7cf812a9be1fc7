#pragma once
// Errors do not cross layers as exceptions: operations return a Status or a Result<T>.

#include <optional>
#include <string>
#include <utility>

namespace lanshu {

struct Error {
  int code = 0;        // area-specific code (errno, a RAS-style code, an HTTP-level code, ...)
  std::string detail;  // one line for the log or the user; never holds a secret
};

class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status failure(int code, std::string detail) { return Status(Error{code, std::move(detail)}); }
  explicit Status(Error e) : m_error(std::move(e)) {}

  bool isOk() const { return !m_error.has_value(); }
  explicit operator bool() const { return isOk(); }
  const Error& error() const { return *m_error; }

 private:
  std::optional<Error> m_error;
};

template <class T>
class Result {
 public:
  Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit on purpose, like std::expected
  Result(Error e) : m_error(std::move(e)) {}      // NOLINT
  static Result failure(int code, std::string detail) { return Result(Error{code, std::move(detail)}); }

  bool isOk() const { return m_value.has_value(); }
  explicit operator bool() const { return isOk(); }
  const T& value() const& { return *m_value; }
  T& value() & { return *m_value; }
  T&& value() && { return std::move(*m_value); }
  const T* operator->() const { return &*m_value; }
  const T& operator*() const { return *m_value; }
  const Error& error() const { return m_error; }
  Status status() const { return isOk() ? Status::ok() : Status(m_error); }

 private:
  std::optional<T> m_value;
  Error m_error;
};

}  // namespace lanshu
