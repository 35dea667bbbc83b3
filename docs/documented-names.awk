# The names the API reference documents, read from Doxygen's XML output:
#   awk -f docs/documented-names.awk DOCS/xml/*.xml
# prints "KIND<TAB>NAME" for each documented entity, with the kinds and
# qualified names docs/declared-names.awk gives: header, namespace, class,
# enum, function, variable, type. An entity counts when it has a description
# and the reference has a page to show it on: a member of a file or
# namespace without a description of its own gets no page, so it is left
# out, which is how Doxygen drops free functions of a header that lacks a
# \file comment without a warning.
#
# The XML is read tag by tag (RS is "<"): each record is a tag and the text
# after it.

BEGIN {
    RS = "<"
}

{
    closing = substr($0, 1, 1) == "/"
    tag = closing ? substr($0, 2) : $0
    sub(/[ \t\n>\/].*/, "", tag)
    if (closing)
        tag = "/" tag
    text = $0
    sub(/^[^>]*>/, "", text)
}

tag == "compounddef" {
    compound_kind = attribute("kind")
    compound_name = ""
    compound_documented = 0
    members = 0
    in_member = 0
    in_enumvalue = 0
    in_description = 0
    next
}

tag == "compoundname" {
    compound_name = unescape(text)
    next
}

tag == "memberdef" {
    in_member = 1
    member_kind = attribute("kind")
    member_name = ""
    member_documented = 0
    next
}

tag == "name" && in_member && !in_enumvalue && member_name == "" {
    member_name = unescape(text)
    next
}

tag == "enumvalue" {
    in_enumvalue = 1
    next
}

tag == "/enumvalue" {
    in_enumvalue = 0
    next
}

(tag == "briefdescription" || tag == "detaileddescription") && !in_enumvalue {
    in_description = 1
    next
}

tag == "/briefdescription" || tag == "/detaileddescription" {
    in_description = 0
    next
}

tag == "para" && in_description && !in_enumvalue {
    if (in_member)
        member_documented = 1
    else
        compound_documented = 1
    next
}

tag == "/memberdef" {
    in_member = 0
    if (member_documented) {
        members++
        member_line[members] = member_kind "\t" member_name
    }
    next
}

tag == "/compounddef" {
    emit()
    next
}

function emit(    i, kind, name, scope) {
    if (!compound_documented)
        return
    if (compound_kind == "file")
        print "header\t" compound_name
    else if (compound_kind == "namespace")
        print "namespace\t" compound_name
    else if (compound_kind == "class" || compound_kind == "struct" || compound_kind == "union")
        print "class\t" compound_name
    else
        return
    scope = compound_kind == "file" ? "" : compound_name "::"
    for (i = 1; i <= members; i++) {
        split(member_line[i], part, "\t")
        kind = part[1]
        name = part[2]
        if (kind == "typedef")
            kind = "type"
        else if (kind != "function" && kind != "variable" && kind != "enum")
            continue
        print kind "\t" scope name
    }
}

function attribute(key,    value) {
    if (!match($0, " " key "=\"[^\"]*\""))
        return ""
    value = substr($0, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
    return value
}

function unescape(s) {
    sub(/[ \t\n]+$/, "", s)
    gsub(/&lt;/, "<", s)
    gsub(/&gt;/, ">", s)
    gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "'", s)
    gsub(/&amp;/, "\\&", s)
    return s
}
