# Writes a Markdown page as the API reference reads it, and checks its
# relative links:
#   awk -v headings=FILE -v problems=FILE -f docs/page-copy.awk PAGE >COPY
# run from the repository root, with FILE the list docs/headings.awk made of
# every page. Each heading gets its label ("## Two commands {#readme-two-commands}").
# A link to a page, or to a heading on one, becomes a reference to its label
# (the reference holds the pages); a link to an example, a reference to the
# example; a link to another file or folder, its path as code; images stay.
# A relative link to a file or folder that is not there, to an anchor that
# no heading of the page has, or to an anchor in a file that is not one of
# the pages, is appended to the problems file as "PAGE: TARGET (why)" and
# left as its text. Links inside code are not links.

BEGIN {
    while ((getline line < headings) > 0) {
        split(line, field, "\t")
        if (field[2] == "")
            pageLabel[field[1]] = field[3]
        else
            anchorLabel[field[1] "#" field[2]] = field[3]
        if (field[1] == ARGV[1] && field[2] != "")
            ownLabel[++ownCount] = field[3]
    }
    close(headings)
    folder = ARGV[1]
    if (!sub(/\/[^\/]*$/, "/", folder))
        folder = ""
    fenced = 0
    heading = 0
}

# The path `target` names from the page's folder, without "." and "..";
# "" when it leads out of the repository.
function resolve(target,    parts, count, i, stack, depth, path) {
    count = split(folder target, parts, "/")
    depth = 0
    for (i = 1; i <= count; i++) {
        if (parts[i] == "" || parts[i] == ".")
            continue
        if (parts[i] == "..") {
            if (depth == 0)
                return ""
            depth--
            continue
        }
        stack[++depth] = parts[i]
    }
    path = ""
    for (i = 1; i <= depth; i++)
        path = path (i > 1 ? "/" : "") stack[i]
    return path == "" ? "." : path
}

function problem(target, why) {
    print ARGV[1] ": " target " (" why ")" >> problems
}

# The link `link` ("[text](target)" or "![text](target)") as the reference
# writes it.
function rewrite(link,    image, text, target, hash, file, anchor, path, example, shown) {
    image = substr(link, 1, 1) == "!"
    text = link
    sub(/\]\([^)]*\)$/, "", text)
    sub(/^!?\[/, "", text)
    target = link
    sub(/^!?\[[^]]*\]\(/, "", target)
    sub(/\)$/, "", target)
    if (target ~ /^[A-Za-z][A-Za-z0-9+.-]*:/ || target ~ /^[@\\]ref[ \t]/)
        return link                               # a URL, or a reference already
    hash = index(target, "#")
    file = hash ? substr(target, 1, hash - 1) : target
    anchor = hash ? substr(target, hash + 1) : ""
    if (file == "")
        path = ARGV[1]
    else {
        path = resolve(file)
        if (path == "") {
            problem(target, "leads out of the repository")
            return text
        }
        if (system("test -e '" path "'") != 0) {
            problem(target, "no such file or folder")
            return text
        }
    }
    if (anchor != "" && !(path in pageLabel)) {
        problem(target, "an anchor in a file that is not one of the pages")
        return text
    }
    if (anchor != "" && !((path "#" anchor) in anchorLabel)) {
        problem(target, "no heading there has that anchor")
        return text
    }
    if (image)
        return link
    if (path in pageLabel)
        return "[" text "](@ref " (anchor == "" ? pageLabel[path] : anchorLabel[path "#" anchor]) ")"
    if (path ~ /^examples\/[^\/]*\.cpp$/) {
        example = path
        sub(/^examples\//, "", example)
        return "[" text "](@ref " example ")"
    }
    shown = path (file ~ /\/$/ ? "/" : "")
    if (text == file || text == shown || text == "`" shown "`")
        return "`" shown "`"
    return text " (`" shown "`)"
}

/^```/ { fenced = !fenced; print; next }
fenced { print; next }

/^#+ / {
    heading++
    print $0 " {#" ownLabel[heading] "}"
    next
}

{
    # Which characters lie inside `code`: links there are left alone.
    code = ""
    inside = 0
    for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (c == "`") {
            code = code "c"
            inside = !inside
        } else
            code = code (inside ? "c" : "t")
    }
    out = ""
    rest = $0
    done = 0
    while (match(rest, /!?\[[^]]*\]\([^) ]*\)/)) {
        link = substr(rest, RSTART, RLENGTH)
        out = out substr(rest, 1, RSTART - 1)
        if (substr(code, done + RSTART, 1) == "c")
            out = out link
        else
            out = out rewrite(link)
        done += RSTART + RLENGTH - 1
        rest = substr(rest, RSTART + RLENGTH)
    }
    print out rest
}
