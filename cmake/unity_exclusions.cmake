# Sources that a unity build (the check preset) compiles on their own, relative to the project's
# root. A source belongs here when sharing a unit with the other sources of its target breaks it:
# say why in a comment (the usual reasons: a name at file scope, in an anonymous namespace or
# static, that another source of the same target also defines, or a using-directive or alias
# that changes what later sources find).
set(VESK_UNITY_EXCLUDED
  # defines Overload at file scope, as another source of its target does
  vesk-persistence/src/queries/pred.cpp
  # defines is_deleted at file scope, as another source of its target does
  vesk-persistence/src/relations/to_one.cpp
  # defines the test models Note and NoteOf, which other persistence tests define differently
  vesk-persistence/tests/relations_test.cpp
  # defines test models under the names other persistence tests use for theirs
  vesk-persistence/tests/side_table_test.cpp
  # defines ItemsTable at file scope, as another source of its target does
  vesk-persistence/tests/worker_test.cpp
  # the list() piece of structure/list.hpp is hidden by a file-scope name of another source
  vesk-pieces/src/structure/list.cpp
  # the list() piece of structure/list.hpp is hidden by a file-scope name of another source
  vesk-pieces/src/structure/tree_piece.cpp
  # defines PrintTo for the protocol's replies, as another script test does
  vesk-script/tests/window_steps_test.cpp
  # its using-declarations make `detail` and `resource` ambiguous for other spec tests
  vesk-spec/tests/resource_test.cpp
  # defines state_of() and its widget state, as other widget sources do
  vesk-toolkit-gtk/src/images.cpp
  # defines kTarget, casefold() and Quiet, as other widget sources do
  vesk-toolkit-gtk/src/labels.cpp
  # defines Link, data_of(), lock(), the cell quarks and the item factory's handlers, as list.cpp
  # does
  vesk-toolkit-gtk/src/outline.cpp
  # includes Xlib's headers, whose macros (None, Status, Bool …) break the tests after it
  vesk-toolkit-gtk/tests/keymap_witness_test.cpp
)
