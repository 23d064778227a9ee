d = { DATETIME("2024-02-30") } { DATETIME($n, dateStyle: "long", timeStyle: "medium") } { DATETIME(1e300) } { DATETIME(-99999999999999999999) }
n = { NUMBER($n, maximumSignificantDigits: 999, minimumIntegerDigits: 5000, style: "percent") } { NUMBER("1e400") } { NUMBER("-inf") }
