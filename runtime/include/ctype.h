/* Character classes of the DOS runtime: the ASCII ("C" locale) ones; bytes
   from 128 up belong to no class. */
#ifndef QVN_RT_CTYPE_H
#define QVN_RT_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

int isspace(int c);
int isdigit(int c);
int isxdigit(int c);
int isalpha(int c);
int isalnum(int c);
int isupper(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int iscntrl(int c);
int toupper(int c);
int tolower(int c);

#ifdef __cplusplus
}
#endif

#endif
