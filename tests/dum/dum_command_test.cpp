/*
 * Checks two things about commands: whether clone yields a copy, which decides if a command may be
 * posted with a delay, and what text a command gives in full and in brief. Three small command
 * types stand for the adapter's defaults, an adapter with its own clone, and a command without the
 * adapter, and one table sends them through the same checks. Two of them add to a shared counter
 * when run, so the counter has to be zeroed before runs are counted.
 */
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "sipstack/dum/DumCommand.h"

using namespace resip;

namespace
{

int gRuns = 0;

// The usual shape of an application command.
class CountCmd : public DumCommandAdapter
{
public:
   void executeCommand() override { ++gRuns; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return str << " CountCmd: "; }
};

// A command meant for delayed posts brings its own clone.
class TimerCmd : public DumCommandAdapter
{
public:
   explicit TimerCmd(int id) : mId(id) {}
   void executeCommand() override { gRuns += mId; }
   // The copy constructor carries mId over, so a clone adds the same amount as its original. The
   // caller owns the result.
   Message* clone() const override { return new TimerCmd(*this); }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return str << "TimerCmd " << mId; }

private:
   int mId;
};

// Derived straight from DumCommand, with every message operation its own.
class PlainCmd : public DumCommand
{
public:
   void executeCommand() override {}
   Message* clone() const override { return new PlainCmd(*this); }
   // There is no encodeBrief here, so the brief text falls back to the "DumCommand" that the table
   // expects.
   EncodeStream& encode(EncodeStream& str) const override { return str << "full text"; }
};

std::string encoded(const Message& m)
{
   std::ostringstream os;
   m.encode(os);
   return os.str();
}

std::string brief(const Message& m)
{
   std::ostringstream os;
   os << m.brief();
   return os.str();
}

} // namespace

TEST(DumCommand, CloneDecidesWhetherACommandMayBeDelayed)
{
   struct Case
   {
      const char* name;
      std::unique_ptr<DumCommand> cmd;
      bool clonable;
      std::string encode;
      std::string brief;
   };
   Case cases[] = {
      {"adapter", std::make_unique<CountCmd>(), false, " CountCmd: ", " CountCmd: "},
      {"adapter with clone", std::make_unique<TimerCmd>(4), true, "TimerCmd 4", "TimerCmd 4"},
      {"plain", std::make_unique<PlainCmd>(), true, "full text", "DumCommand"},
   };
   for (Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // A null clone is a valid outcome: the unique_ptr holds it, and the checks on the copy are
      // skipped.
      std::unique_ptr<Message> copy(c.cmd->clone());
      EXPECT_EQ(copy != nullptr, c.clonable);
      EXPECT_EQ(encoded(*c.cmd), c.encode) << "an adapter encodes as its brief";
      EXPECT_EQ(brief(*c.cmd), c.brief);
      if (copy)
      {
         EXPECT_NE(copy.get(), c.cmd.get());
         EXPECT_EQ(encoded(*copy), c.encode);
         ASSERT_NE(dynamic_cast<DumCommand*>(copy.get()), nullptr) << "a clone is still a command";
      }
   }

   // A clone runs on its own, as the timer queue's copy does.
   gRuns = 0;
   TimerCmd original(3);
   std::unique_ptr<Message> copy(original.clone());
   dynamic_cast<DumCommand&>(*copy).executeCommand();
   original.executeCommand();
   // 3 from the copy plus 3 from the original; a clone that lost mId would give another sum.
   EXPECT_EQ(gRuns, 6);
}
