// Plain text made safe for the program's HTML surfaces: HtmlText escapes the markup characters,
// PlainHtml also keeps line breaks, tabs and runs of blanks visible, FormatHtml formats a
// message whose arguments come out escaped and in bold. Every program text and every text from
// outside (host names, server replies, file names) passes through one of them before it enters
// a document. Pure functions, usable on any thread.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/Base.Format.h"

// "&" first (so the entities added are not escaped again), then "<", ">" and the double quote.
std::string HtmlText(std::string_view Text);
// HtmlText, then: CR LF and CR become LF, a tab four blanks, every pair of blanks " &nbsp;"
// (left to right, without overlap), every LF "<br>".
std::string PlainHtml(std::string_view Text);
// Fmt as PlainHtml with every format specifier replaced by its formatted argument, itself passed
// through PlainHtml and wrapped in <b>...</b>. Indexed specifiers ("%1:s") work as in Format; a
// specifier Format refuses raises Format's EConvertError.
std::string FormatHtml(std::string_view Fmt, std::span<const TFormatArg> Args);
std::string FormatHtml(std::string_view Fmt, std::initializer_list<TFormatArg> Args);
