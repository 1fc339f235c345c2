# CTest reads this before it runs or lists any test (the top directory's TEST_INCLUDE_FILES), so
# what it sets here every test inherits, and so do the test programs that GoogleTest's discovery
# runs and the programs the tests start: the one place the tests' environment is set.

# Real widgets, no display needed.
set(ENV{QT_QPA_PLATFORM} offscreen)
