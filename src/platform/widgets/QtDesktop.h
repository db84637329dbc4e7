#pragma once

#include "platform/Desktop.h"

namespace pelorix
{

// The real desktop: ShellOpen, QApplication::beep and QCoreApplication::exit(0).
class QtDesktop final : public Desktop
{
  public:
    bool shellOpen(const std::string &file, const std::string &parameters, const std::string &folder) override;
    void beep() override;
    void endInOrder() override;
};

} // namespace pelorix
