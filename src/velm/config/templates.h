#pragma once

#include <string>
#include <string_view>

/// Replaces %NAME% references to set environment variables by their values;
/// other text between two "%" comes out upper-cased. A value is inserted
/// quoted when it holds a blank, tab, double quote, "<" or ">".
std::string ExpandEnvironment(std::string_view text);

/// Whether values are inserted as command-text arguments (quoted when needed)
/// or as plain text, for configuration values that are not command texts.
enum class ValueQuoting { argument, none };
std::string ExpandEnvironment(std::string_view text, ValueQuoting quoting);

/// ExpandEnvironment of the template, then the macros %%, %1, %D, %E, %F, %N,
/// %P, %S, %Z of `argument`; values are inserted quoted like environment values.
std::string ExpandTemplate(const std::string& argument, const std::string& commandTemplate);

/// Removes the first `token` (">>", "<" or ">") outside double quotes with its
/// file name from `text` and returns the file name; empty when there is none.
std::string TakeRedirection(std::string_view token, std::string& text);
