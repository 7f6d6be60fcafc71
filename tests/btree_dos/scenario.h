// One run of the index library that both builds perform: the DOS program
// IDXTEST.COM and the host test that compares their output and files.
#pragma once

// Builds the index at path, changes it, reopens it and prints what a walk
// and a few searches find.
void run_scenario(const char* path);

// Opens the existing index at path (with duplicates), walks it, deletes
// every fifth entry, inserts others, reopens it and walks it again.
void change_scenario(const char* path);
