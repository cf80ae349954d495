#pragma once

// What the editor's delegate needs to know of the plug-in - its parameter definitions, the editor's size and size
// limits - as plain data, for the UI library, which mirrors the plug-in without containing it. The data is
// generated at build time from the plug-in class itself (by quorl-lv2-gen, lv2/gen/), never written by hand.

#include "core/IEditorDelegate.h"
#include "core/IParam.h"

namespace ondrell::lv2 {

struct Lv2ParamText
{
  double value;
  const char* text;
};

// What defining one parameter takes: the arguments of its Define call and its display texts. Only the linear
// shape and no formatter or parser: the generator refuses a parameter with anything else.
struct Lv2ParamDefinition
{
  ParamKind kind;
  const char* name;
  const char* label;
  const char* group;
  double minValue;
  double maxValue;
  double step;
  double defaultValue;
  int flags;
  const Lv2ParamText* texts;
  int nTexts;
};

struct Lv2PluginMirror
{
  const Lv2ParamDefinition* params;
  int nParams;
  int editorWidth;
  int editorHeight;
  int minWidth;
  int maxWidth;
  int minHeight;
  int maxHeight;
};

// The plug-in's (the generated source).
extern const Lv2PluginMirror kPluginMirror;

// Defines the delegate's parameters 0..nParams-1 as the plug-in's constructor defines its own, and gives it the
// editor's size and limits. False when the delegate has another number of parameters.
bool ApplyMirror(const Lv2PluginMirror& mirror, IEditorDelegate& delegate);

} // namespace ondrell::lv2
