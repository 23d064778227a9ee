# locale: en
# args: [{}, {"name": "Ana", "count": 3}, {"name": "\u202Eevil", "count": 1234567.891}]

-brand = Tarnwick
-with-var = term sees { $name }
-nested-terms = { -with-var } and { $name }
hello = Hello, { $name }!
alone = { $name }
two-placeables = { $name }{ $count }
message-reference = Message: { hello }
attribute-reference = { with-attrs.title } / { with-attrs.missing }
no-value-reference = { with-attrs }
with-attrs =
    .title = Title of { -brand }
    .label = { $name } label
    .empty-text = { "" }
deep = { { { { $name } } } }
literal-braces = { "{" }curly{ "}" }
term-scope = { -with-var }
term-after-nested = { -nested-terms } then { $name }
term-missing = { -nope } and { -nope.attr }
message-missing = { nope } and { nope.attr }
unknown-function = { NOPE($name) }
number-of-missing = { NUMBER($missing) }
cycle-a = A { cycle-b }
cycle-b = B { cycle-a }
self = { self }
lol0 = lol
lol1 = { lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }{ lol0 }
lol2 = { lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }{ lol1 }
lol3 = { lol2 }{ lol2 }
count = You have { $count } messages
placeable-only-multiline =
    { $name }
