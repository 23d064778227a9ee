# locale: en
# args: [{"x": "X"}]

## Patterns, indentation, escapes and junk.

simple = Simple text
multiline =
    First line
      indented more

    after a blank line
inline-continues = Starts here
    and continues { $x }
block-placeable =
{ $x } at column one
    and an indented line
trailing-spaces = text   
escapes = { "quote \" backslash \\ unicode \u00E9 \U01F600 surrogate \uD83D" }
braces-in-text = a { "{" } b { "}" } c
number-literals = { 1 } { -2.50 } { 0.001 } { 007 }
with-attributes = Value
    .one = First
    .two =
        Second on
        two lines
only-attributes =
    .label = Only an attribute
-private = not shown
uses-private = { -private }

bad = { $x
also-bad = }
#bad comment
####
missing-value =
tab =
	indented with a tab
selector-on-message = { simple ->
   *[a] A
}
term-attr-placeable = { -private.attr }
lower-function = { fn() }
after-junk = Still parsed
comment-then-message = One
# A comment between entries.
comment-after = Two
