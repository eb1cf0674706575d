// The command tree: names, aliases, children, flags, outputs and the positional-argument rules.
#include "cli/command.hpp"

#include <algorithm>
#include <cassert>

#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "util/quote.hpp"

namespace hv::cli {

// Keeps a tree in which a parent owns its children and each child points back to its parent. A
// child enters ready made through add, or as a maker through addLater that madeChild runs on the
// first lookup or listing that needs it. The preparation step and the output overrides are read
// from the root, so they take effect only when set there. Both ways of entering link the child to
// its parent first and then send it through the root's step. The argument rules stand apart, as
// closures that judge an argument list.
ArgsRule exactArgs(std::size_t n) {
  return [n](const Command&, const Args& args) -> Result<> {
    if (args.size() == n) return {};
    return fail("accepts " + std::to_string(n) + " arg(s), received " +
                std::to_string(args.size()));
  };
}

ArgsRule noArgs() {
  return [](const Command& cmd, const Args& args) -> Result<> {
    if (args.empty()) return {};
    return fail("unknown command " + util::quote(args.front()) + " for " +
                util::quote(cmd.commandPath()));
  };
}

Command::Command(std::string use, std::string shortHelp)
    : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

// Without a space, find gives npos and the whole of `use` is the name; "remove <arg>" gives
// "remove". The view points into `use`, so it does not survive a change to it.
std::string_view Command::name() const {
  std::string_view u = use;
  return u.substr(0, u.find(' '));
}

bool Command::hasNameOrAlias(std::string_view word) const {
  return name() == word || std::ranges::find(aliases, word) != aliases.end();
}

std::string Command::commandPath() const {
  if (parent_ == nullptr) return std::string(name());
  return parent_->commandPath().append(" ").append(name());
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command& Command::add(std::unique_ptr<Command> child) {
  // These checks vanish when NDEBUG is defined; lookups then return the first match in order of
  // adding. Aliases must be set before this call to be checked.
  assert(!hasChild(child->name()) && "command name taken among its siblings");
  assert(std::ranges::none_of(child->aliases, [&](const auto& a) { return hasChild(a); }) &&
         "command alias taken among its siblings");
  child->parent_ = this;
  // Taken before the pointer is moved away. The command itself stays where it is on the heap, so
  // the reference outlasts any growth of children_.
  Command& added = *child;
  children_.push_back(Child{.made = std::move(child), .name = {}, .aliases = {}, .make = {}});
  root().prepare(added);
  return added;
}

void Command::addLater(std::string name, std::vector<std::string> aliases, Maker make) {
  assert(!hasChild(name) && "command name taken among its siblings");
  assert(std::ranges::none_of(aliases, [&](const auto& a) { return hasChild(a); }) &&
         "command alias taken among its siblings");
  children_.push_back(Child{.made = nullptr,
                            .name = std::move(name),
                            .aliases = std::move(aliases),
                            .make = std::move(make)});
}

std::unique_ptr<Command> Command::remove(const Command& child) {
  auto it = std::ranges::find_if(children_, [&](const Child& c) { return c.made.get() == &child; });
  if (it == children_.end()) return nullptr;
  // Ownership is moved out before the entry is erased, which would otherwise destroy the command.
  // With its parent cleared it is a root of its own and no longer uses the old root's outputs or
  // step.
  std::unique_ptr<Command> detached = std::move(it->made);
  children_.erase(it);
  detached->parent_ = nullptr;
  return detached;
}

bool Command::Child::calls(std::string_view word) const {
  // Once a child is made, the entry's aliases have been moved into it, so only the command itself
  // can answer.
  if (made) return made->hasNameOrAlias(word);
  return name == word || std::ranges::find(aliases, word) != aliases.end();
}

// The maker and the step must not add children to this same command: the list could reallocate and
// leave `child` dangling.
Command& Command::madeChild(Child& child) const {
  if (!child.made) {
    child.made = child.make();
    assert(child.made->name() == child.name && "a later child is made under another name");
    // Replaces whatever aliases the maker set, so the child answers to the same words as before it
    // was made.
    child.made->aliases = std::move(child.aliases);
    child.made->parent_ = const_cast<Command*>(this);
    child.make = nullptr;
    // Comes after parent_ is set, since root() climbs through it to find the step.
    child.made->root().prepare(*child.made);
  }
  return *child.made;
}

std::vector<Command*> Command::children() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (Child& c : children_) out.push_back(&madeChild(c));
  return out;
}

Command* Command::findChild(std::string_view word) const {
  for (Child& c : children_) {
    if (c.calls(word)) return &madeChild(c);
  }
  return nullptr;
}

bool Command::hasChild(std::string_view word) const {
  return std::ranges::any_of(children_, [&](const Child& c) { return c.calls(word); });
}

void Command::prepareEach(std::function<void(Command&)> step) {
  prepareStep_ = std::move(step);
  prepare(*this);
}

// Runs the root's step on `cmd` and on every child of it made so far; the others get it when
// they are made.
void Command::prepare(Command& cmd) {
  if (!prepareStep_) return;
  // The step runs before the children are walked. A ready-made child that the step adds to `cmd`
  // is prepared by add and again by the loop, so the step has to bear repetition.
  prepareStep_(cmd);
  for (Child& c : cmd.children_) {
    if (c.made) prepare(*c.made);
  }
}

Result<> Command::markFlagRequired(std::string_view name) {
  Flag* flag = flags_.find(name);
  if (flag == nullptr) return fail("no such flag -" + std::string(name));
  flag->required = true;
  return {};
}

void Command::initHelpFlag() {
  if (flags_.find("help") != nullptr) return;
  // A command that already uses -h for something else keeps it and gets only the long form.
  const char shorthand = flags_.findShort('h') == nullptr ? 'h' : '\0';
  flags_.addBool(&helpRequested_, "help", shorthand, false, "help for " + std::string(name()));
}

util::Output& Command::out() {
  Command& r = root();
  return r.out_ != nullptr ? *r.out_ : util::Output::out();
}

util::Output& Command::err() {
  Command& r = root();
  return r.err_ != nullptr ? *r.err_ : util::Output::err();
}

// The pointers are borrowed and must outlive their use; null goes back to the process's own
// stream.
void Command::setOutputs(util::Output* out, util::Output* err) {
  out_ = out;
  err_ = err;
}

void Command::print(std::string_view text) {
  // A failed write has nowhere better to be reported: standard output keeps its failure and the
  // run reports it when it flushes at the end.
  (void)out().flush();
  (void)err().write(text);
  (void)err().flush();
}

void Command::println(std::string_view text) {
  std::string line;
  if (err().terminal()) {
    // Folded here, not by the terminal, so that an id or name in a long line cannot start a row.
    std::string shown;
    // Control characters are made visible before folding, so that rows are measured on the text
    // actually shown.
    term::appendForTerminal(shown, text, term::FieldKind::kText);
    term::Rows(term::terminalColumns(err().fd())).append(line, shown);
  } else {
    line = text;
  }
  // Added last, so the line's own end is neither made visible nor counted in the folding.
  line += '\n';
  print(line);
}

}  // namespace hv::cli
