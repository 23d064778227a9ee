a = { "abc
b = { $x ->
 [one] x
c = \u{
-t =
.attr = x
{ }
