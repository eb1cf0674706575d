// The text layouts of the quarantine records and their indented JSON form.
#include "render/layouts.hpp"

#include <string>

#include "render/text_writer.hpp"

namespace hv::render {

namespace {

using entity::StringList;

// The titles line up with the rows of accountLine on eight-column tab stops: a 10-wide name ends
// at column 10, or 11 with the row's extra space, and both tab to 16. A name longer than 10 pushes
// its own row out of line.
constexpr std::string_view kAccountsHeader = "Name      \t LimitBytes\t UsedBytes\t State\t";

// The value line of an account, without its line feed.
void accountLine(TextWriter& w, const entity::AccountItems& account) {
  w.padded(account.Name, 10).put(" \t ").padded(account.LimitBytes, 10).put(" \t ");
  w.padded(account.UsedBytes, 10).put(" \t ").id(account.State).put(" \t");
}

// Each value with one space before and after it.
template <class List>
void spaced(TextWriter& w, const List& values) {
  // An absent list leaves the caller's label with nothing after it. Two values "a" and "b" come
  // out as " a  b ", with two spaces between them.
  if (!values) return;
  for (const auto& value : *values) w.put(" ").id(value).put(" ");
}

std::string missingItem(std::size_t index) {
  return "items[" + std::to_string(index) + "] is null";
}

// Each line feed goes before its value, because the caller's heading has not ended its line. The
// notice also ends its own line, so an empty list is followed by one more blank line than a filled
// one.
void listOrNotice(TextWriter& w, const StringList& values) {
  if (!values || values->empty()) {
    w.put("\nNo available data\n");
    return;
  }
  for (const auto& value : *values) w.put("\n").id(value);
}

}  // namespace

// The result is a view into the list, so the list must outlive it. A first value that is an empty
// string is returned as such, not as "[]", and later values are ignored.
std::string_view lenCheck(const StringList& values) {
  if (!values || values->empty()) return "[]";
  return values->front();
}

std::string dasher(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(text);
  return out;
}

// json_ carries its state from block to block (inside a string or not, a split character, a
// pending CR), so blocks must arrive in their order in the text.
Result<> TerminalJsonSink::write(std::string_view block) {
  shown_.clear();
  json_.append(shown_, block);
  return out_.write(shown_);
}

// Releases what json_ still held back, such as a last CR or the bytes of an unfinished character;
// when nothing was held, the sink is not called.
Result<> TerminalJsonSink::finish() {
  shown_.clear();
  json_.finish(shown_);
  if (shown_.empty()) return {};
  return out_.write(shown_);
}

Result<> renderAccountsItem(const entity::AccountItems& account, Sink out) {
  TextWriter w(out, "accounts_item");
  w.put(kAccountsHeader).put("\n");
  accountLine(w, account);
  w.put("\n");
  return w.finish();
}

Result<> renderAccountsList(const entity::Accounts& accounts, Sink out) {
  TextWriter w(out, "accounts_list");
  w.put(kAccountsHeader);
  if (accounts.Items) {
    for (std::size_t i = 0; i < accounts.Items->size(); ++i) {
      w.put("\n");
      const auto& account = (*accounts.Items)[i];
      // The header and the rows before the null entry have been handed to the writer, and fail()
      // still sends them on. The index counts from zero.
      if (!account) return w.fail(missingItem(i));
      accountLine(w, *account);
    }
  }
  w.put("\n\nMax Count ").put(accounts.MaxCount).put("\t \n");
  return w.finish();
}

Result<> renderEmailsList(const entity::Emails& emails, Sink out) {
  // Built on the first call and kept for later ones. A pipe gets all 110 dashes, an 80-column
  // terminal only 80, as rule() cuts it.
  static const std::string kRule = dasher("-", 110);
  TextWriter w(out, "emails_list");
  if (emails.Items) {
    for (std::size_t i = 0; i < emails.Items->size(); ++i) {
      w.put("\nEmail_ID\t ");
      const auto& email = (*emails.Items)[i];
      // The Email_ID label is out before this check, so a null entry leaves a bare label as the
      // last text written.
      if (!email) return w.fail(missingItem(i));
      w.id(email->EmailID).put(" \nSize_Bytes\t ").put(email->SizeBytes);
      w.put(" \nAccount_Name\t ").id(email->AccountName).put(" \nRecipients\t");
      spaced(w, email->Recipients);
      w.put("\n").padded("Subject", 15).put("\t ").line(email->Subject).put("\n\n").rule(kRule);
    }
  }
  w.put("\nMax Count\t ").put(emails.MaxCount).put("\n");
  return w.finish();
}

Result<> renderEmailsItem(const entity::EmailDetail& email, Sink out) {
  TextWriter w(out, "emails_item");
  w.put("EmailID: ");
  if (!email.EmailItems) return w.fail("line 1: the email has no summary fields");
  const entity::EmailItems& summary = *email.EmailItems;
  w.id(summary.EmailID).put("\nSizeBytes: ").put(summary.SizeBytes);
  w.put("\nAccountName: ").id(summary.AccountName).put("\nSender: ").id(email.Sender);
  w.put("\nRecipients: ");
  spaced(w, summary.Recipients);
  w.put("\nReceivedDate: ").put(email.ReceivedDate).put("\nSubject: ");
  if (!email.Header) return w.fail("line 7: the email has no header");
  const entity::EmailHeader& h = *email.Header;
  // Subject is the one header field that must have a value; the others fall back to "[]" through
  // lenCheck.
  if (!h.Subject || h.Subject->empty()) return w.fail("line 7: header \"Subject\" has no value");
  w.line(h.Subject->front()).put("\n\n");
  w.put("Content-Transfer-Encoding: ").line(lenCheck(h.ContentTransferEncoding));
  w.put("\nContent-Type: ").line(lenCheck(h.ContentType));
  w.put("\nDate: ").line(lenCheck(h.Date));
  w.put("\nFrom: ").line(lenCheck(h.From));
  w.put("\nMIME-Version: ").line(lenCheck(h.MIMEVersion));
  w.put("\nReceived: ").line(lenCheck(h.Received));
  w.put("\nTo: ").line(lenCheck(h.To));
  w.put("\n\nX-Halvane-Filter-Action: ").line(lenCheck(h.XHalvaneFilterAction));
  w.put("\nX-Halvane-Filter-Info: ").line(lenCheck(h.XHalvaneFilterInfo));
  w.put("\nX-Halvane-Filter-Score: ").line(lenCheck(h.XHalvaneFilterScore));
  w.put("\nX-Mimeole: ").line(lenCheck(h.XMimeole));
  w.put("\nX-Msmail-Priority: ").line(lenCheck(h.XMsmailPriority));
  w.put("\nX-Priority: ").line(lenCheck(h.XPriority));
  w.put("\nX-Failed-Recipients: ").line(lenCheck(h.XFailedRecipients));
  // No space follows the label here, since body() adds one on a pipe and starts a new row on a
  // terminal.
  w.put("\n\nBody:").body(email.Body).put("\n\n");
  return w.finish();
}

Result<> renderWhitelistSendersRecipients(const entity::WhitelistRecipients& whitelist, Sink out) {
  TextWriter w(out, "whitelist_senders_recipients");
  w.put("EMAILS");
  listOrNotice(w, whitelist.Emails);
  w.put("\n\nDOMAINS");
  listOrNotice(w, whitelist.Domains);
  w.put("\n");
  return w.finish();
}

}  // namespace hv::render
