// What emails find prints for the emails it selects, one line each as they are found: the table,
// the ids (one a line, or each ended by a NUL), their number, or one JSON object a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entity/emails.hpp"
#include "render/find_table.hpp"
#include "util/error.hpp"
#include "util/output.hpp"

namespace hv::cmd::find {

enum class Form { kTable, kIds, kCount, kJson };

class Printer {
 public:
  // `null`: ids each ended by a NUL byte instead of a line end. `wide`: the terminal's table
  // shows recipients at any width.
  Printer(util::Output& out, Form form, bool null, bool wide);

  Result<> header();
  // Sender and received date come from the email's detail, when the form needs them. An id that
  // holds a NUL byte cannot be written in the NUL form: an error.
  Result<> email(const entity::EmailItems& email, std::string_view sender, std::uint64_t received);
  // The count, when that is the form; then everything is flushed.
  Result<> end();

 private:
  util::Output& out_;
  Form form_;
  bool null_;
  bool terminal_;
  render::FindTableView view_;
  std::size_t count_ = 0;
};

}  // namespace hv::cmd::find
