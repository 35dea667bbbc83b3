# The public names the headers declare, read from the source itself so that
# the API reference can be checked against them:
#   awk -f docs/declared-names.awk include/brasslark/*.h
# prints one line per name, "KIND<TAB>NAME<TAB>HEADER", KIND being header,
# namespace, class (struct, class, union), enum, function, variable or type
# (using/typedef), NAME qualified with its namespaces and classes.
# Public means: at namespace scope, or a public member of a class that is
# itself public. Left out: forward declarations, constructors, destructors,
# deleted functions, friends, anything inside a function body, enum or
# anonymous namespace. It is a reader for the plain declarations these
# headers hold, not a C++ parser: preprocessor lines are skipped whole, so
# whatever an #ifdef guards counts as declared.

FNR == 1 {
    if (NR > 1)
        scan(file, text)
    file = FILENAME
    text = ""
    continued = 0
}
{
    line = $0
    # Preprocessor directives, with their continuation lines.
    if (continued || line ~ /^[ \t]*#/) {
        continued = line ~ /\\$/
        line = ""
    }
    text = text line "\n"
}
END {
    if (NR > 0)
        scan(file, text)
}

function scan(path, src,    name) {
    name = path
    sub(/.*\//, "", name)
    print "header\t" name "\t" name
    header = name
    tokenize(src)
    parse()
}

# ---------------------------------------------------------------------------
# Tokens: identifiers, numbers (as 0), literals (as ""), operators; comments
# and whitespace dropped. ">>" is two ">" so that nested template argument
# lists close.

function tokenize(src,    i, n, c, two, three, j, d, rest) {
    nt = 0
    n = length(src)
    i = 1
    while (i <= n) {
        c = substr(src, i, 1)
        if (c == " " || c == "\t" || c == "\n" || c == "\r" || c == "\f" || c == "\v") {
            i++
            continue
        }
        two = substr(src, i, 2)
        if (two == "//") {
            j = index(substr(src, i), "\n")
            i = j ? i + j : n + 1
            continue
        }
        if (two == "/*") {
            j = index(substr(src, i + 2), "*/")
            i = j ? i + j + 3 : n + 1
            continue
        }
        if (c == "\"" || c == "'") {
            j = i + 1
            while (j <= n) {
                d = substr(src, j, 1)
                if (d == "\\") {
                    j += 2
                    continue
                }
                if (d == c)
                    break
                j++
            }
            tok[++nt] = "\"\""
            i = j + 1
            continue
        }
        rest = substr(src, i, 64)
        if (match(rest, /^[A-Za-z_][A-Za-z_0-9]*/)) {
            tok[++nt] = substr(rest, 1, RLENGTH)
            i += RLENGTH
            continue
        }
        if (match(rest, /^[0-9][A-Za-z_0-9.']*/)) {
            tok[++nt] = "0"
            i += RLENGTH
            continue
        }
        three = substr(src, i, 3)
        if (three == "...") {
            tok[++nt] = three
            i += 3
            continue
        }
        if (two == ">>") {
            tok[++nt] = ">"
            tok[++nt] = ">"
            i += 2
            continue
        }
        if (two == "::" || two == "==" || two == "!=" || two == "<=" || two == ">=" || two == "->" || two == "&&" \
            || two == "||" || two == "<<" || two == "+=" || two == "-=" || two == "*=" || two == "/=" || two == "++" \
            || two == "--" || two == "[[" || two == "]]") {
            tok[++nt] = two
            i += 2
            continue
        }
        tok[++nt] = c
        i++
    }
}

# ---------------------------------------------------------------------------
# Scopes. Each open brace pushes one: "namespace", "class" (with its current
# access), "link" (extern "C"), or "skip" (function bodies, enums,
# initialisers: nothing inside counts). A statement collects the tokens of
# the scope since its last ";", "{", "}" or access label.

function parse(    k, t, braces) {
    depth = 0
    pdepth = 0
    kind[0] = "namespace"
    sname[0] = ""
    open_public[0] = 1
    ns = 0
    for (k = 1; k <= nt; k++) {
        t = tok[k]
        if (kind[depth] == "skip") {
            if (t == "{")
                push("skip", "", 0, "")
            else if (t == "}")
                pop()
            continue
        }
        if (t == "{" && pdepth > 0) {
            # A braced default argument ("= {}") inside a parameter list:
            # one token of the statement, not a scope.
            braces = 1
            while (k < nt && braces > 0) {
                k++
                if (tok[k] == "{")
                    braces++
                else if (tok[k] == "}")
                    braces--
            }
            st[++ns] = "0"
        } else if (t == "{")
            open_brace()
        else if (t == "}")
            close_brace()
        else if (t == ";") {
            declaration()
            ns = 0
        } else if (t == ":" && kind[depth] == "class" && ns == 1 && (st[1] == "public" || st[1] == "private" || st[1] == "protected")) {
            access[depth] = st[1]
            ns = 0
        } else if (t == "[[") {
            # An attribute: dropped.
            while (k < nt && tok[k] != "]]")
                k++
        } else {
            st[++ns] = t
            if (t == "(")
                pdepth++
            else if (t == ")")
                pdepth--
        }
        if (ns == 0)
            pdepth = 0
    }
}

function push(what, name, public_inside, after) {
    depth++
    kind[depth] = what
    sname[depth] = name
    access[depth] = (after == "class") ? "private" : "public"
    open_public[depth] = public_inside
    # What the statement that opened it becomes at the closing brace.
    closes[depth] = after
}

function pop(    was) {
    was = closes[depth]
    depth--
    return was
}

# Whether a declaration here is part of the public API.
function public_here(    d) {
    for (d = 1; d <= depth; d++) {
        if (!open_public[d])
            return 0
        if (kind[d] == "class" && access[d] != "public")
            return 0
    }
    return 1
}

function qualified(name,    d, q) {
    q = ""
    for (d = 1; d <= depth; d++)
        if (sname[d] != "")
            q = q sname[d] "::"
    return q name
}

function record(what, name) {
    if (name != "" && public_here())
        print what "\t" qualified(name) "\t" header
}

# The statement with a leading "template <...>" removed: index of its first token.
function first_token(    k, angle) {
    k = 1
    while (st[k] == "template" && st[k + 1] == "<") {
        angle = 0
        for (k = k + 1; k <= ns; k++) {
            if (st[k] == "<")
                angle++
            else if (st[k] == ">" && --angle == 0)
                break
        }
        k++
    }
    return k
}

function is_identifier(t) {
    return t ~ /^[A-Za-z_][A-Za-z_0-9]*$/
}

function open_brace(    k, f, name, p, e, what) {
    f = first_token()
    if (st[f] == "inline" && st[f + 1] == "namespace")
        f++
    if (st[f] == "namespace") {
        name = ""
        for (k = f + 1; k <= ns; k++)
            name = name st[k]
        if (name != "")
            record("namespace", name)
        push("namespace", name, public_here() && name != "", "")
        ns = 0
        return
    }
    if (st[f] == "extern" && st[f + 1] == "\"\"") {
        push("link", "", public_here(), "")
        ns = 0
        return
    }
    if (st[f] == "typedef")
        f++
    if (st[f] == "struct" || st[f] == "class" || st[f] == "union" || st[f] == "enum") {
        what = st[f] == "enum" ? "enum" : "class"
        k = f + 1
        if (what == "enum" && (st[k] == "class" || st[k] == "struct"))
            k++
        name = (k <= ns && is_identifier(st[k]) && st[k] != "final") ? st[k] : ""
        record(what, name)
        if (what == "enum")
            push("skip", "", 0, "statement")
        else
            push("class", name, name != "", st[f] == "class" ? "class" : "struct")
        ns = 0
        return
    }
    p = find_top("(")
    e = find_top("=")
    if (p && (!e || p < e)) {
        function_name(p)
        push("skip", "", 0, "function")
        ns = 0
        return
    }
    # A brace initialiser: the declaration goes on after it.
    push("skip", "", 0, "initialiser")
    st[++ns] = "{}"
}

function close_brace(    was) {
    if (depth == 0)
        return
    was = pop()
    if (was != "initialiser")
        ns = 0
}

# Index of the first `what` outside parentheses and template argument lists
# (before any "="), or 0.
function find_top(what,    k, paren, angle, seen_equals) {
    paren = 0
    angle = 0
    seen_equals = 0
    for (k = first_token(); k <= ns; k++) {
        if (st[k] == "operator") {
            # The operator's own symbol is part of its name.
            if (what == "(" )
                return operator_paren(k)
            k = operator_paren(k)
            continue
        }
        if (paren == 0 && angle == 0 && st[k] == what)
            return k
        if (st[k] == "(")
            paren++
        else if (st[k] == ")")
            paren--
        else if (!seen_equals && st[k] == "<")
            angle++
        else if (!seen_equals && st[k] == ">" && angle > 0)
            angle--
        else if (st[k] == "=" && paren == 0 && angle == 0)
            seen_equals = 1
    }
    return 0
}

# The "(" that opens the parameters of the operator named at k.
function operator_paren(k) {
    if (st[k + 1] == "(" && st[k + 2] == ")")
        return k + 3
    for (k++; k <= ns; k++)
        if (st[k] == "(")
            return k
    return 0
}

# Records the function whose parameter list opens at p, unless it is a
# constructor, a destructor, a friend or deleted.
function function_name(p,    k, name, f, first, sep) {
    f = first_token()
    for (k = f; k < p; k++)
        if (st[k] == "friend")
            return
    for (k = p; k < ns; k++)
        if (st[k] == "=" && st[k + 1] == "delete")
            return
    for (k = f; k < p; k++)
        if (st[k] == "operator") {
            # Doxygen's spelling: "operator==", "operator()", "operator bool",
            # "operator sf::RenderWindow &".
            name = "operator"
            first = k + 1
            for (k++; k < p; k++) {
                if (is_identifier(st[k]))
                    sep = name ~ /::$/ ? "" : " "
                else
                    sep = (st[k] == "&" || st[k] == "*") && k > first ? " " : ""
                name = name sep st[k]
            }
            record("function", name)
            return
        }
    name = st[p - 1]
    if (!is_identifier(name) || st[p - 2] == "~" || name == sname[depth])
        return
    # A pointer to a function is a variable: "void (*name)(int)".
    if (st[p + 1] == "*" && is_identifier(st[p + 2]))
        record("variable", st[p + 2])
    else
        record("function", name)
}

function declaration(    f, k, p, e) {
    if (ns == 0 || (kind[depth] != "namespace" && kind[depth] != "class" && kind[depth] != "link"))
        return
    f = first_token()
    if (st[f] == "friend" || st[f] == "static_assert")
        return
    if (st[f] == "using") {
        if (st[f + 2] == "=")
            record("type", st[f + 1])
        return
    }
    if (st[f] == "typedef") {
        for (k = ns; k > f; k--)
            if (is_identifier(st[k])) {
                record("type", st[k])
                return
            }
        return
    }
    # Forward declarations: "struct Name;", "enum class Name : int;".
    if ((st[f] == "struct" || st[f] == "class" || st[f] == "union" || st[f] == "enum") && find_top("{}") == 0)
        return
    p = find_top("(")
    e = find_top("=")
    if (p && (!e || p < e))
        function_name(p)
    else
        variables(f)
}

# Variables from `first` on, one per declarator ("float x = 0, y = 0;"): the
# identifier before the declarator's "=", "[", brace initialiser or bit-field
# width, or its last one.
function variables(first,    start, end, j, t, paren, angle, equals) {
    start = first
    while (start <= ns) {
        paren = 0
        angle = 0
        equals = 0
        for (end = start; end <= ns; end++) {
            t = st[end]
            if (t == "(")
                paren++
            else if (t == ")")
                paren--
            else if (!equals && t == "<")
                angle++
            else if (!equals && t == ">" && angle > 0)
                angle--
            else if (t == "=" && paren == 0 && angle == 0)
                equals = 1
            else if (t == "," && paren == 0 && angle == 0)
                break
        }
        paren = 0
        angle = 0
        for (j = start; j < end; j++) {
            t = st[j]
            if (paren == 0 && angle == 0 && (t == "=" || t == "[" || t == "{}" || t == ":"))
                break
            if (t == "(")
                paren++
            else if (t == ")")
                paren--
            else if (t == "<")
                angle++
            else if (t == ">" && angle > 0)
                angle--
        }
        if (j > start && is_identifier(st[j - 1]))
            record("variable", st[j - 1])
        start = end + 1
    }
}
