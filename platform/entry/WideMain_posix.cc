// The process start of a platform whose runtime knows only main: it calls
// the program's wide-character entry point as Windows would, with arguments
// the program does not use.
int wmain(int argc, wchar_t** argv, wchar_t** envp);

int main(int argc, char** /*argv*/) { return wmain(argc, nullptr, nullptr); }
