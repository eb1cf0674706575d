#compdef @PROG@
# zsh completion for @PROG@.
# Load it with: source <(@PROG@ completion zsh)
#
# The program answers with one candidate per line ("value" or "value<TAB>description") and a last
# line ":<directive>": 1 offer nothing, 2 no space after the word, 4 no file names, 16 the list was
# cut to its first candidates.

# Asks the program for the candidates of the word under the cursor: fills reply with the values,
# displays with what the list shows for each (the value and its own description), and REPLY with
# the directive. Fails when there is no answer.
__@ID@_candidates() {
    local out line value width=0 described= current=${(Q)words[CURRENT]}
    local -a lines descriptions
    # In a completion widget the word before the cursor is PREFIX, without the quotes it opened
    # (words keeps a quote that is still open, and (Q) leaves it).
    (( ${+compstate} )) && current=${(Q)PREFIX}
    # The width lets the program cut descriptions that would wrap into a row of their own.
    out=$(COLUMNS=$COLUMNS "${(Q)words[1]}" @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "$current" 2>/dev/null)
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
        if (( directive & 16 )); then
            # Only the first candidates came: what they share may be more than all of them share.
            options+=(-x "only the first ${#reply} are shown: type more to narrow the list")
            compstate[insert]=''
        fi
        # In the program's order: numbers sorted as numbers.
        _wanted -V values expl 'value' compadd "${options[@]}" -a reply && return 0
    fi
    (( directive & 4 )) && return 1
    _files "${options[@]}"
}

if [[ ${funcstack[1]} == _@PROG@ ]]; then
    _@PROG@ "$@"
else
    compdef _@PROG@ @PROG@
fi
