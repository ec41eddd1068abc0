// The shared library the test and benchmark executables link instead of the tree's static
// libraries (cmake/Orvex.cmake, orvex_shared_tree_for_tests): its objects are those of the
// libraries, linked whole; this file only gives the target a source of its own.
