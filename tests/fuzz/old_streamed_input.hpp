// The `input` of emails edit and of whitelist add and delete turned into the request in one pass
// over the text, without holding the identifiers or entries as records: a million identifiers
// would otherwise cost a hundred bytes each in strings and lists before a byte is sent.
//
// Each pass reads only the usual shape of its input and gives up (std::nullopt) on anything else:
// malformed JSON, a value of a kind its place does not take, an escape of half a surrogate pair.
// The caller then reads the text into the records as usual, which gives the reader's exact error
// or, for the rare odd text the reader takes after all, the same request. Where a pass succeeds it
// gives exactly what reading the records and writing them again would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hv::old {

// Reads an EmailInputUpdate from `input`: appends its query ("ids=<id>&...&operation=<op>", form
// encoded) to `url` and returns the compact body ({"ids":[...],"operation":"..."}). On giving up,
// `url` is as it was.
std::optional<std::string> streamEmailsEdit(std::string_view input, std::string& url);

struct WhitelistBody {
  std::string body;        // the entries as compact JSON: [{"type":"...","value":"..."},null,...]
  bool hasDomain = false;  // an entry has the type "domain"
};

// Reads a list of optional WhitelistInput from `input`.
std::optional<WhitelistBody> streamWhitelistEntries(std::string_view input);

}  // namespace hv::old
