# locale: en
# args: [{}, {"n": 0, "s": "masculine", "t": "one"}, {"n": 1, "s": "feminine", "t": "x"}, {"n": 2, "s": "other", "t": "two"}, {"n": 1.5}, {"n": -1}]

-brand = Tarnwick
    .gender = feminine
    .plural = { $count ->
        [one] app
       *[other] apps
    }

items = { $n ->
    [0] no items
    [one] one item
   *[other] { $n } items
}
exact-first = { $n ->
    [one] category one
    [1] exact one
   *[other] other
}
texts = { $s ->
    [masculine] he
    [feminine] she
   *[other] they
}
text-matches-key = { $t ->
    [one] the word one
   *[other] something else
}
nested-select = { $n ->
    [one] { $s ->
        [masculine] one, him
       *[other] one, someone
    }
   *[other] { $s ->
        [feminine] many, her
       *[other] many, anyone
    }
}
term-attribute-selector = { -brand.gender ->
    [feminine] She runs { -brand }
   *[other] It runs { -brand }
}
term-with-args = { -brand.plural(count: 1) } and { -brand.plural(count: 5) }
number-literal-selector = { 1 ->
    [one] literal one
   *[other] literal other
}
string-literal-selector = { "b" ->
    [a] A
    [b] B
   *[c] C
}
fraction-digits = { NUMBER($n, minimumFractionDigits: 1) ->
    [one] { NUMBER($n, minimumFractionDigits: 1) } one
   *[other] { NUMBER($n, minimumFractionDigits: 1) } other
}
significant = { NUMBER($n, maximumSignificantDigits: 1) ->
    [one] rounds to one
   *[other] rounds elsewhere
}
default-in-middle = { $n ->
    [0] zero
   *[other] other
    [one] one
}
selector-from-function = { NUMBER($n) ->
    [one] one from NUMBER
   *[other] other from NUMBER
}
missing-selector = { $nothing ->
    [a] a
   *[b] default taken
}
numeric-key-negative = { $n ->
    [-1] minus one
   *[other] not minus one
}
