#pragma once

#include <QString>

#include <functional>

// The first free name for a file written beside others of the same name: one rule for every
// file the program and its plug-ins write. A name is joined from its parts, never filled into a
// pattern, so a "%1", "%2" or "%3" in a folder or file name stays as it is.
//
// The numbering schemes, each kept for the files and the users that rely on it:
// - Underscore: "<stem>_<n><tail>", n = 1, 2, ... after the name itself: analysis results
//   ("rec_DF_1.orvex"), microscope and camera-photometry stacks ("stack_1.tif"), cell and shift
//   tables ("rec_1.csv"), a damaged video ("clip_damaged_1.avi").
// - Parenthesised: "<stem> (<n>)<tail>", n = 1, 2, ... after the name itself: a console
//   recording whose final name is taken ("rat_0000 (1).orvex") and a recovered recording.
// - Index: a series whose number is part of every name (console recordings "rat_0000.orvex",
//   camera videos "clip0000.avi", error logs "ErrorLogFile_0.txt"): the caller makes the name
//   of an index, and the first free index from the current one is taken.
namespace freeNames
{
// How many numbers a name is tried with before it is given up as taken.
constexpr int kMostTries = 100000;

enum class Scheme
{
    Underscore,
    Parenthesised,
};

// A name cut where its number goes: before `tail`.
struct Name
{
    QString stem;
    QString tail;
};

// Before the file name's last dot: "d/rec.orvex" -> "d/rec" + ".orvex", "d/rec" -> "d/rec" + "",
// "d.x/rec" -> "d.x/rec" + "" (a dot in a folder is no suffix), "d/rec." -> "d/rec" + ".".
Name atLastSuffix(const QString& path);
// Before the first `marker` in the file name ("d/a_DF.orvex" -> "d/a_DF" + ".orvex"), at the end
// when it has none.
Name before(const QString& path, const QString& marker);

// The name with number n (n = 0: the name itself).
QString numbered(const Name& name, int n, Scheme scheme = Scheme::Underscore);

// The first index in [from, last] whose name no file (nor folder) has; -1 when all are taken.
int firstUnusedIndex(int from, int last, const std::function<QString(int)>& nameOf);
// Creates the file of the first index in [from, last] whose file does not exist yet, empty, so
// that no other writer takes it; -1 when all are taken or the folder refuses a new file (the
// reason in error).
int reserveIndex(int from, int last, const std::function<QString(int)>& nameOf, QString* error = nullptr);

// The first of the name's numbered forms that no file has; empty when every one is taken.
QString firstUnused(const Name& name, Scheme scheme = Scheme::Underscore);
inline QString firstUnused(const QString& path, Scheme scheme = Scheme::Underscore)
{
    return firstUnused(atLastSuffix(path), scheme);
}
// Creates the first of the name's numbered forms that does not exist yet, as an empty file;
// empty when none can be created (the reason in error). `renamed` tells whether it is another
// name than the one asked for.
QString reserve(const Name& name, Scheme scheme = Scheme::Underscore, QString* error = nullptr, bool* renamed = nullptr);
inline QString reserve(const QString& path, QString* error = nullptr, bool* renamed = nullptr)
{
    return reserve(atLastSuffix(path), Scheme::Underscore, error, renamed);
}
} // namespace freeNames
