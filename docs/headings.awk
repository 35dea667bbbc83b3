# Lists the headings of the Markdown pages given as arguments, in order:
#   awk -f docs/headings.awk README.md docs/guide.md ...
# One line per heading, PAGE <tab> ANCHOR <tab> LABEL, after one line for the
# page itself with an empty anchor. ANCHOR is the one a Markdown viewer gives
# the heading (lower case, punctuation dropped, each space a "-", "-1", "-2"
# after a repeat), so that PAGE#ANCHOR links reach it. LABEL names the
# heading in the API reference: the page's own name for its "# title" (the
# README is "readme", docs/NAME.md is "NAME"), NAME-ANCHOR for the sections
# under it. docs/reference.md is the reference's front page, "index", and
# its sections take that label too. Fenced code is skipped.

FNR == 1 {
    page = FILENAME
    name = page
    sub(/^.*\//, "", name)
    sub(/\.md$/, "", name)
    if (page == "README.md")
        name = "readme"
    else if (page == "docs/reference.md")
        name = "index"
    titled = 0
    fenced = 0
    split("", seen)
    print page "\t\t" name
}

/^```/ { fenced = !fenced; next }

!fenced && /^#+ / {
    level = index($0, " ") - 1
    title = substr($0, level + 2)
    sub(/[ \t]+$/, "", title)
    anchor = tolower(title)
    gsub(/[^a-z0-9 _-]/, "", anchor)
    gsub(/ /, "-", anchor)
    if (anchor in seen)
        anchor = anchor "-" seen[anchor]++
    else
        seen[anchor] = 1
    if (name == "index" || (level == 1 && !titled))
        label = name
    else
        label = name "-" anchor
    if (level == 1)
        titled = 1
    print page "\t" anchor "\t" label
}
