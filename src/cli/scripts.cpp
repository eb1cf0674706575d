#include "cli/scripts.hpp"

#include "cli/builtin.hpp"

namespace hv::cli {

namespace {

// Placeholders: @PROG@ the program's name, @ID@ the same as a function-name part, @REQUEST@ the
// completion request command.
constexpr std::string_view kBash = R"SH(# bash completion for @PROG@.
# Load it with: source <(@PROG@ completion bash)

__@ID@_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local -a words=()
    local i w
    # bash splits "--flag=value" at "="; glue the pieces back so the program sees the flag whole.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if ((${#words[@]} > 0)) && [[ $w == "=" || ${COMP_WORDS[i - 1]} == "=" ]]; then
            words[-1]+=$w
        else
            words+=("$w")
        fi
    done
    ((${#words[@]} > 0)) || words=("")

    local -a lines=() values=() descriptions=()
    local line value directive
    mapfile -t lines < <("${COMP_WORDS[0]}" @REQUEST@ "${words[@]}" 2>/dev/null)
    COMPREPLY=()
    ((${#lines[@]} > 0)) || return 0
    [[ ${lines[-1]} =~ ^:([0-9]+)$ ]] || return 0
    directive=${BASH_REMATCH[1]}
    unset 'lines[-1]'
    ((directive & 1)) && return 0
    ((directive & 2)) && compopt -o nospace 2>/dev/null

    # The typed word may be longer than the one bash replaces: "--flag=" stays in front of it, and
    # right after the "=" bash replaces nothing.
    [[ $cur == "=" ]] && cur=
    local typed=${words[-1]}
    local kept=${typed%"$cur"}
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        [[ $value == "$typed"* ]] || continue
        values+=("${value#"$kept"}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
            described=1
        else
            descriptions+=("")
        fi
    done

    if ((${#values[@]} == 0)); then
        if ! ((directive & 4)); then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0
    fi
    if ((${#values[@]} == 1)); then
        COMPREPLY=("${values[0]}")
        return 0
    fi
    # Several candidates are only listed; bash inserts their common beginning, which the
    # descriptions after the padded values never extend.
    local width=0
    for value in "${values[@]}"; do
        ((${#value} > width)) && width=${#value}
    done
    for i in "${!values[@]}"; do
        if [[ -n ${descriptions[i]} ]]; then
            printf -v line '%-*s  (%s)' "$width" "${values[i]}" "${descriptions[i]}"
            COMPREPLY+=("$line")
        else
            COMPREPLY+=("${values[i]}")
        fi
    done
    return 0
}

complete -F __@ID@_complete @PROG@
)SH";

constexpr std::string_view kZsh = R"SH(#compdef @PROG@
# zsh completion for @PROG@.
# Load it with: source <(@PROG@ completion zsh)

# Asks the program for the candidates of the word under the cursor: fills reply with the values,
# displays with what the list shows for each (the value and its own description), and REPLY with
# the directive. Fails when there is no answer.
__@ID@_candidates() {
    local out line value width=0 described=
    local -a lines descriptions
    out=$("${(Q)words[1]}" @REQUEST@ "${(@Q)words[2,CURRENT]}" 2>/dev/null)
    lines=("${(@f)out}")
    [[ ${lines[-1]} == :<-> ]] || return 1
    REPLY=${lines[-1]#:}
    reply=() displays=()
    for line in "${(@)lines[1,-2]}"; do
        value=${line%%$'\t'*}
        reply+=("$value")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
            described=1
        else
            descriptions+=("")
        fi
        (( ${#value} > width )) && width=${#value}
    done
    # One line per candidate, descriptions in one column: zsh's own grouping would show candidates
    # that share a description (accounts of one state) under that description once.
    [[ -n $described ]] || return 0
    local i
    for (( i = 1; i <= ${#reply}; i++ )); do
        if [[ -n ${descriptions[i]} ]]; then
            displays+=("${(r:width:)reply[i]}  -- ${descriptions[i]}")
        else
            displays+=("${reply[i]}")
        fi
    done
    return 0
}

_@PROG@() {
    local REPLY expl
    local -a reply displays options
    __@ID@_candidates || return 1
    local directive=$REPLY
    (( directive & 1 )) && return 1
    (( directive & 2 )) && options+=(-S '')
    if (( ${#reply} )); then
        (( ${#displays} )) && options+=(-l -d displays)
        _wanted values expl 'value' compadd "${options[@]}" -a reply && return 0
    fi
    (( directive & 4 )) && return 1
    _files "${options[@]}"
}

if [[ ${funcstack[1]} == _@PROG@ ]]; then
    _@PROG@ "$@"
else
    compdef _@PROG@ @PROG@
fi
)SH";

constexpr std::string_view kFish = R"SH(# fish completion for @PROG@.
# Load it with: @PROG@ completion fish | source

function __@ID@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l lines ($tokens[1] @REQUEST@ $tokens[2..-1] "$current" 2>/dev/null)
    string match -qr '^:[0-9]+$' -- "$lines[-1]"; or return
    set -l directive (string sub -s 2 -- $lines[-1])
    set -e lines[-1]
    test (math "$directive % 2") -eq 1; and return
    if test (count $lines) -eq 0
        test (math "floor($directive / 4) % 2") -eq 1; or __fish_complete_path "$current"
        return
    end
    printf '%s\n' $lines
    # fish adds a space after a single candidate; a second one that only extends it keeps the
    # cursor on the word.
    if test (count $lines) -eq 1; and test (math "floor($directive / 2) % 2") -eq 1
        printf '%s.\n' (string split -m 1 \t -- $lines[1])[1]
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@ID@_complete)'
)SH";

constexpr std::string_view kPowerShell = R"SH(# powershell completion for @PROG@.
# Load it with: @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor: the program first, the word under the cursor last.
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $words[0]
    $arguments = @($words | Select-Object -Skip 1)
    if ($WordToComplete -eq '') {
        # Older versions drop an empty argument on its way to a native program.
        if ($PSVersionTable.PSVersion -lt [version]'7.3') { $arguments += '""' } else { $arguments += '' }
    } else {
        $arguments[-1] = $WordToComplete
    }

    $lines = @(& $program @REQUEST@ @arguments 2>$null)
    if ($lines.Count -eq 0 -or $lines[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return }

    $results = @($lines | Select-Object -SkipLast 1 | ForEach-Object {
        $value, $description = $_ -split "`t", 2
        if ($value.StartsWith($WordToComplete)) {
            if (-not $description) { $description = $value }
            [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $description)
        }
    })
    if ($results.Count -eq 0 -and ($directive -band 4)) {
        # An empty answer would let PowerShell fall back to file names.
        return [System.Management.Automation.CompletionResult]::new($WordToComplete, $WordToComplete, 'ParameterValue', ' ')
    }
    $results
}
)SH";

std::string fill(std::string_view text, std::string_view program, bool descriptions) {
  const std::string id = shellIdentifier(program);
  const std::string_view request = descriptions ? kCompleteRequestName : kCompleteRequestNoDescName;
  std::string out;
  out.reserve(text.size() + 256);
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find('@', at);
    out.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos) return out;
    const std::string_view rest = text.substr(mark);
    if (rest.starts_with("@PROG@")) {
      out.append(program);
      at = mark + 6;
    } else if (rest.starts_with("@ID@")) {
      out.append(id);
      at = mark + 4;
    } else if (rest.starts_with("@REQUEST@")) {
      out.append(request);
      at = mark + 9;
    } else {
      out += '@';
      at = mark + 1;
    }
  }
}

}  // namespace

std::string shellIdentifier(std::string_view program) {
  std::string id(program);
  for (char& c : id) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return id;
}

std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  switch (shell) {
    case Shell::kBash:
      return fill(kBash, program, descriptions);
    case Shell::kZsh:
      return fill(kZsh, program, descriptions);
    case Shell::kFish:
      return fill(kFish, program, descriptions);
    case Shell::kPowerShell:
      return fill(kPowerShell, program, descriptions);
  }
  return {};
}

}  // namespace hv::cli
