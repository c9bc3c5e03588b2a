# Turns the events of a run (see recording/record_calls.sh) and the source files of
# its functions into the data of its step-through page, one JSON object:
#   {"events": [["call", NAME, ARGS], ["return", RESULT], ...],
#    "calls": [{"recursive": BOOL, "base_case": BOOL, "repeats": N}, ...],
#    "cut": {"longest": 60, "head": 49, "tail": 10},
#    "sources": [{"file": FILE, "name": NAME, "first": LINE, "code": TEXT}, ...]}
# calls holds the facts of call n at index n - 1, as the picture marks
# them (events_to_dot.awk): whether its function is recursive, whether it
# is a base case, and the number of the earlier call it repeats (0 for
# none). cut says how the page shortens a long text: past longest
# characters, to its first head and last tail characters around an
# ellipsis.
# The variable events names the events file; the files to read are the
# source files, and the environment variable SOURCE_NAMES holds, one a
# line, each file as named on the command line, a tab and the name to show
# for it.
#
# The sources are the definitions of the functions called, in the order of
# their first calls. A definition starts on a line that is not indented and
# names the function before any "(", and ends where the braces that follow
# are balanced; the comment lines right above it come with it. When a
# function called is defined in none of the files, the files are shown
# whole instead, with an empty NAME.
#
# Every <, > and & is written as a \u escape, so that the data can stand
# inside an HTML script element. Run with LC_ALL=C.

BEGIN {
    functions = 0
    excerpts = 0
    files = 0
    for (v = 1; v < 32; v++) {
        control[v] = sprintf("%c", v)
    }
    count = split(ENVIRON["SOURCE_NAMES"], pairs, "\n")
    for (i = 1; i <= count; i++) {
        tab = index(pairs[i], "\t")
        shown_name[substr(pairs[i], 1, tab - 1)] = substr(pairs[i], tab + 1)
    }

    printf "{\"events\": ["
    while ((status = getline line < events) > 0) {
        fields = split(line, field, "\t")
        printf "%s\n[", (read_events++ > 0 ? "," : "")
        for (i = 1; i <= fields; i++) {
            printf "%s%s", (i > 1 ? ", " : ""), json(field[i])
        }
        printf "]"
        if (field[1] == "call" && !(field[2] in called)) {
            called[field[2]] = ++functions
            called_name[functions] = field[2]
        }
        read_fact(field)
    }
    if (status < 0) {
        print "page_data.awk: cannot read " events > "/dev/stderr"
        failed = 1
        exit 2
    }
    printf "],\n\"calls\": ["
    for (n = 1; n <= calls; n++) {
        printf "%s{\"recursive\": %s, \"base_case\": %s, \"repeats\": %d}", (n > 1 ? ",\n" : ""),
            (call_name[n] in recursive ? "true" : "false"),
            (call_name[n] in recursive && !(n in makes_calls) ? "true" : "false"), repeats[n] + 0
    }
    printf "],\n\"cut\": {\"longest\": 60, \"head\": 49, \"tail\": 10},\n\"sources\": ["
}

# The facts of the calls, read from their events as events_to_dot.awk reads
# them.
function read_fact(field,    n) {
    if (field[1] == "recursive") {
        recursive[field[2]] = 1
    } else if (field[1] == "call") {
        n = ++calls
        call_name[n] = field[2]
        if (depth > 0) {
            makes_calls[open_call[depth]] = 1
        }
        if (open_count[field[2]] > 0) {
            recursive[field[2]] = 1
        }
        open_count[field[2]]++
        if ((field[2] "(" field[3] ")") in first_with) {
            repeats[n] = first_with[field[2] "(" field[3] ")"]
        } else {
            first_with[field[2] "(" field[3] ")"] = n
        }
        open_call[++depth] = n
    } else if (field[1] == "return" && depth > 0) {
        open_count[call_name[open_call[depth--]]]--
    }
}

# s with every `from` replaced by `to`.
function replace_all(s, from, to,    out, i) {
    out = ""
    while ((i = index(s, from)) > 0) {
        out = out substr(s, 1, i - 1) to
        s = substr(s, i + length(from))
    }
    return out s
}

function json(s,    v) {
    s = replace_all(s, "\\", "\\\\")
    s = replace_all(s, "\"", "\\\"")
    s = replace_all(s, "<", "\\u003c")
    s = replace_all(s, ">", "\\u003e")
    s = replace_all(s, "&", "\\u0026")
    s = replace_all(s, "\n", "\\n")
    s = replace_all(s, "\t", "\\t")
    s = replace_all(s, "\r", "\\r")
    for (v = 1; v < 32; v++) {
        if (index(s, control[v]) > 0) {
            s = replace_all(s, control[v], sprintf("\\u%04x", v))
        }
    }
    return "\"" s "\""
}

# The name a definition shows: a qualified name's last part, without
# template arguments; empty when that is not a plain identifier.
function plain_name(name) {
    sub(/<.*$/, "", name)
    sub(/^.*::/, "", name)
    return name ~ /^[A-Za-z_][A-Za-z_0-9]*$/ ? name : ""
}

# The braces of a line of code that count: those outside string and
# character literals and comments, as +1 for { and -1 for }.
function brace_balance(line,    balance) {
    gsub(/\\./, "", line)
    gsub(/"[^"]*"/, "", line)
    gsub(/'[^']*'/, "", line)
    sub(/\/\/.*$/, "", line)
    gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, "", line)
    balance = 0
    while (match(line, /[{}]/)) {
        balance += substr(line, RSTART, 1) == "{" ? 1 : -1
        line = substr(line, RSTART + 1)
    }
    return balance
}

FNR == 1 {
    file[++files] = FILENAME
    in_definition = 0
    comment_lines = 0
    comment_code = ""
}

# Every line of every source file, kept for the files shown whole.
{
    source_lines[files] = FNR
    source_line[files, FNR] = $0
}

# Inside a definition: up to the brace that balances its first one.
in_definition {
    definition_code = definition_code "\n" $0
    balance += brace_balance($0)
    if (!opened && $0 ~ /[{]/) {
        opened = 1
    }
    if (!opened && $0 ~ /;[ \t]*$/) {
        in_definition = 0
    } else if (opened && balance <= 0) {
        add_excerpt()
    }
    next
}

/^[A-Za-z_]/ {
    for (f = 1; f <= functions; f++) {
        name = plain_name(called_name[f])
        if (name != "" && $0 ~ "^([^(]*[^A-Za-z_0-9(])?" name "[ \t]*\\(") {
            in_definition = 1
            definition_function = f
            definition_first = FNR - comment_lines
            definition_code = comment_code (comment_lines > 0 ? "\n" : "") $0
            balance = brace_balance($0)
            opened = $0 ~ /[{]/
            if (opened && balance <= 0) {
                add_excerpt()
            } else if (!opened && $0 ~ /;[ \t]*$/) {
                in_definition = 0
            }
            break
        }
    }
}

# The comment lines right above the line read next.
/^[ \t]*\/\// {
    comment_code = comment_lines++ > 0 ? comment_code "\n" $0 : $0
    next
}

{
    comment_lines = 0
    comment_code = ""
}

function add_excerpt() {
    in_definition = 0
    excerpts++
    excerpt_function[excerpts] = definition_function
    excerpt_file[excerpts] = files
    excerpt_first[excerpts] = definition_first
    excerpt_code[excerpts] = definition_code
    defined[definition_function] = 1
    comment_lines = 0
    comment_code = ""
}

function print_source(shown, name, first, code) {
    printf "%s\n{\"file\": %s, \"name\": %s, \"first\": %d, \"code\": %s}",
        (printed_sources++ > 0 ? "," : ""), json(shown), json(name), first, json(code)
}

END {
    if (failed) {
        exit 2
    }
    whole = 0
    for (f = 1; f <= functions; f++) {
        if (!(f in defined)) {
            whole = 1
        }
    }
    if (whole) {
        for (f = 1; f <= files; f++) {
            code = ""
            for (i = 1; i <= source_lines[f]; i++) {
                code = code (i > 1 ? "\n" : "") source_line[f, i]
            }
            print_source(shown_name[file[f]], "", 1, code)
        }
    } else {
        for (f = 1; f <= functions; f++) {
            for (e = 1; e <= excerpts; e++) {
                if (excerpt_function[e] == f) {
                    print_source(shown_name[file[excerpt_file[e]]], called_name[f],
                        excerpt_first[e], excerpt_code[e])
                }
            }
        }
    }
    print "]}"
}
