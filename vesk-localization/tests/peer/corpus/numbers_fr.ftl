# locale: fr
# args: [{"n": 0}, {"n": 1234.5}, {"n": 0.1}, {"n": -42}, {"n": 1000000}, {"n": 0.00012345}, {"n": 987654.321}]

plain = { $n }
min-fraction = { NUMBER($n, minimumFractionDigits: 2) }
max-fraction = { NUMBER($n, maximumFractionDigits: 1) }
max-significant = { NUMBER($n, maximumSignificantDigits: 2) }
min-significant = { NUMBER($n, minimumSignificantDigits: 4) }
min-integer = { NUMBER($n, minimumIntegerDigits: 3) }
nested-number = { NUMBER(NUMBER($n, minimumFractionDigits: 1), maximumFractionDigits: 1) }
literal = { NUMBER(12.5) } { NUMBER(-0.25, minimumFractionDigits: 3) }
