// One run of the index library that both builds perform: the DOS program
// IDXTEST.COM and the host test that compares their output and files.
#pragma once

// Builds the index at path, changes it, reopens it and prints what a walk
// and a few searches find.
void run_scenario(const char* path);
