// The coloured status lines: a line break, the status word in brackets with
// only the word in colour, two blanks and the message. They write to
// standard output and touch nothing of the run but the console.
#ifndef CORVENIX_APP_STATUS_LINE_H_
#define CORVENIX_APP_STATUS_LINE_H_

#include <string>

// "\n[ ERRO ]  " + message, "ERRO" bright red.
void printStatusError(std::string message);

// "\n[  OK  ]  " + message, "OK" bright green.
void printStatusOk(std::string message);

#endif  // CORVENIX_APP_STATUS_LINE_H_
