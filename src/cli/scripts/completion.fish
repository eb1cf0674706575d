# fish completion for @PROG@.
# Load it with: @PROG@ completion fish | source
#
# The program answers with one candidate per line ("value" or "value<TAB>description") and a last
# line ":<directive>": 1 offer nothing, 2 no space after the word, 4 no file names, 16 the list was
# cut to its first candidates.

function __@ID@_complete
    set -l tokens (commandline -opc)
    set -l raw (commandline -ct)
    set -l current (commandline -ct | string unescape)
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
    # A list that was cut says so; as a candidate of its own it also keeps fish from inserting
    # what only the first candidates share.
    if test (math "floor($directive / 16) % 2") -eq 1
        printf '%s…\tonly the first %d are shown: type more to narrow the list\n' "$current" (count $lines)
    else if not string match -qr -- '^[\'"]' "$raw"; and string match -q -- '~*' $lines
        # Outside quotes fish inserts a name beginning with "~" as it stands and then expands it
        # (~root becomes /root). With a candidate that shares no more than what is typed, it only
        # lists them; inside quotes it inserts the name safely.
        printf '%s…\ta name beginning with ~ is typed quoted\n' "$current"
    end
end

complete -c @PROG@ -e
# In the program's order (-k): numbers sorted as numbers.
complete -c @PROG@ -f -k -a '(__@ID@_complete)'
