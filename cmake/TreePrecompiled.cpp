// The host of the libraries' precompiled header (cmake/TreePrecompiled.h): the header is built
// with this target's flags and reused by every library of the tree.
