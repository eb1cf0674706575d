// Writes a stand-in answer of emails list: COUNT quarantined emails with realistic fields, in the
// service's JSON form, to standard output. The same COUNT always gives the same bytes.
//   generate COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The one generator state that every draw shares; the fixed start is what makes runs repeatable.
// It must never be zero, because the shifts and XORs below turn zero into zero for good.
std::uint64_t state = 0x9e3779b97f4a7c15ULL;

// An xorshift step: advances the shared state and returns it. An extra draw anywhere changes
// everything generated after it.
std::uint64_t next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// The remainder keeps the index in range, so size must not be zero.
const char* pick(const char* const* list, std::size_t size) {
  return list[next() % size];
}

const char* const kUsers[] = {"alice",   "bob",   "carol", "dave",  "erin",
                              "frank",   "grace", "heidi", "ivan",  "judy",
                              "mallory", "oscar", "peggy", "trent", "victor"};
const char* const kDomains[] = {"example.com",  "example.net",        "mail.example.org",
                                "shop.example", "corp.example.co.uk", "xn--mnchen-3ya.example"};
// Some subjects carry markup characters raw, others as the service's \u escapes, and some
// non-ASCII text, as real mail does.
const char* const kSubjects[] = {
    "Invoice <#%u> & payment reminder",
    "Re: Your order %u has shipped",
    "\\u003cURGENT\\u003e account %u verification \\u0026 update",
    "Gr\xc3\xbc\xc3\x9f"
    "e aus M\xc3\xbcnchen \xe2\x80\x93 Angebot %u",
    "Weekly report #%u: <b>numbers</b> & charts",
    "You have won %u000 EUR!!! Click <here>",
};

void appendAddress(std::string& out) {
  out += pick(kUsers, std::size(kUsers));
  out += std::to_string(next() % 1000);
  out += '@';
  out += pick(kDomains, std::size(kDomains));
}

}  // namespace

int main(int argc, char** argv) {
  // Text without leading digits parses as 0, which gives an empty items list and a max_count of 0.
  const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  std::string out;
  // An estimate of 400 bytes an email, about 40 MB for the default count, spares repeated copying
  // while the text grows.
  out.reserve(count * 400);
  out += "{\"items\":[";
  char buffer[256];
  for (unsigned long i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(next()),
                  static_cast<unsigned long long>(next()));
    out += "{\"email_id\":\"";
    out += buffer;
    out += "\",\"size_bytes\":";
    // Ranges from 512 to 5000511.
    out += std::to_string(512 + next() % 5'000'000);
    out += ",\"account_name\":\"";
    appendAddress(out);
    out += "\",\"recipients\":[";
    const unsigned recipients = 1 + next() % 3;
    for (unsigned r = 0; r < recipients; ++r) {
      if (r > 0) out += ',';
      out += '"';
      appendAddress(out);
      out += '"';
    }
    out += "],\"subject\":\"";
    // The chosen subject is itself the format string, so each entry in the list needs exactly one
    // %u; a draw of 42 turns the last one into "42000 EUR". Nothing is escaped afterwards, so
    // entries must already be valid inside a JSON string.
    std::snprintf(buffer, sizeof buffer, pick(kSubjects, std::size(kSubjects)),
                  static_cast<unsigned>(next() % 100000));
    out += buffer;
    out += "\",\"script_header\":";
    // About one email in three has no script header.
    if (next() % 3 == 0) {
      out += "null";
    } else {
      // Drawn once and used three times, so that the raw command, the domain and the path name the
      // same site.
      const unsigned site = static_cast<unsigned>(next() % 5000);
      std::snprintf(buffer, sizeof buffer,
                    "{\"raw\":\"/usr/bin/php-cgi /var/www/vhosts/site%u/httpdocs/index.php\","
                    "\"domain\":\"site%u.example.net\","
                    "\"path\":\"/var/www/vhosts/site%u/httpdocs/index.php\"}",
                    site, site, site);
      out += buffer;
    }
    out += '}';
  }
  out += "],\"max_count\":";
  out += std::to_string(count);
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
