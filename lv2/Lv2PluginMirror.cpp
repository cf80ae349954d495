/*
 * Rebuilds the plug-in's parameters in the UI's delegate from the generated plain-data mirror. The
 * parameter counts must agree first. Then the editor size and limits are set, and each parameter
 * is defined through the Define call of its kind, followed by its display texts.
 */
#include "lv2/Lv2PluginMirror.h"

namespace ondrell::lv2 {

namespace {

const char* TextFor(const Lv2ParamDefinition& d, double value)
{
  for (int i = 0; i < d.nTexts; ++i)
    if (d.texts[i].value == value)
      return d.texts[i].text;
  // The result is empty when the definition has no text for this value. It is used only for a
  // Bool's 0 and 1 texts.
  return "";
}

} // namespace

bool ApplyMirror(const Lv2PluginMirror& mirror, IEditorDelegate& delegate)
{
  if (delegate.NParams() != mirror.nParams)
    return false;
  delegate.SetEditorSize(mirror.editorWidth, mirror.editorHeight);
  delegate.SetEditorSizeLimits(mirror.minWidth, mirror.maxWidth, mirror.minHeight, mirror.maxHeight);
  for (int i = 0; i < mirror.nParams; ++i)
  {
    const Lv2ParamDefinition& d = mirror.params[i];
    IParam& param = *delegate.GetParam(i);
    switch (d.kind)
    {
      case ParamKind::Bool:
        // DefineBool adds the two texts itself.
        param.DefineBool(d.name, d.defaultValue >= 0.5, d.label, d.flags, d.group, TextFor(d, 0.0), TextFor(d, 1.0));
        // continue skips the text loop below, so a Bool's texts are not added a second time.
        continue;
      case ParamKind::Enum:
        // The value count comes from the range: min 0 and max 3 give 4 values. The default is
        // truncated to int.
        param.DefineEnum(d.name, static_cast<int>(d.defaultValue), static_cast<int>(d.maxValue - d.minValue) + 1,
                         d.label, d.flags, d.group);
        break;
      case ParamKind::Int:
        param.DefineInt(d.name, static_cast<int>(d.defaultValue), static_cast<int>(d.minValue),
                        static_cast<int>(d.maxValue), d.label, d.flags, d.group);
        break;
      case ParamKind::Double:
      // None is defined as a Double as well.
      case ParamKind::None:
        param.DefineDouble(d.name, d.defaultValue, d.minValue, d.maxValue, d.step, d.label, d.flags, d.group);
        break;
    }
    for (int t = 0; t < d.nTexts; ++t)
      param.AddDisplayText(d.texts[t].value, d.texts[t].text);
  }
  return true;
}

} // namespace ondrell::lv2
