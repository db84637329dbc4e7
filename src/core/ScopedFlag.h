#pragma once

namespace pelorix
{

// Raises a flag for the life of a scope and lowers it on every way out of it, an exception included.
class ScopedFlag
{
  public:
    explicit ScopedFlag(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag &) = delete;
    ScopedFlag &operator=(const ScopedFlag &) = delete;

  private:
    bool &m_flag;
};

} // namespace pelorix
