#pragma once

// What a kill may leave of the client's rewrites of its own lists in
// <appDir>: the new list written beside finishing.txt or removing.txt
// ("<list>.new") before its rename over the list, and the temporary file of
// a list saved through QSaveFile (undel.txt, undel-copyout.txt,
// undel-box.txt: "<list>." and six letters or digits) where the file system
// cannot keep it nameless. None of them is ever read: the list they were
// to replace is what counts.
class UnfinishedRewrites
{
public:
    // Removes them (plain files only, never what a link leads to) and
    // returns how many went. Only for the client that holds the program
    // folder's lock: another one's rewrite may be under way. Once per
    // <appDir> and process, before anything of this run writes a list
    // there: a later call for the same folder (a window built again in one
    // process) does nothing, as this run's own rewrites may be under way.
    static int removeLeftovers();

private:
    UnfinishedRewrites() = delete;
};
