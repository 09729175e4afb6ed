// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

int KvdExp::ExtCount() { return 1; }
const char* KvdExp::Ext(int) { return ""; }
const char* KvdExp::LongDesc() { return ""; }
const char* KvdExp::ShortDesc() { return ""; }
const char* KvdExp::AuthorName() { return ""; }
const char* KvdExp::CopyrightMessage() { return ""; }
const char* KvdExp::OtherMessage1() { return ""; }
const char* KvdExp::OtherMessage2() { return ""; }
unsigned int KvdExp::Version() { return 102; }
void KvdExp::ShowAbout(HWND) {}
BOOL KvdExp::SupportsOptions(int, DWORD options) { return options == 1; }
