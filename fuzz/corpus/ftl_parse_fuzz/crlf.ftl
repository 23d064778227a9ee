# locale: en
# args: [{"x": "X"}]

crlf = first
    second { $x }
next = after crlf
