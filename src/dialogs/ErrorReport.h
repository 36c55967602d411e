#pragma once

#include <exception>

// The application's error report: a message box with the error's text, for errors that end a command.
void ReportApplicationError(const std::exception& error);
