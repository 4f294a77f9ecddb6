/*
 * Tests handles that name an object by its manager and id instead of by pointer. Usage and
 * SpecialUsage are small objects that register with a HandleManager when built and drop out when
 * destroyed. The tests create and destroy them in a chosen order, then ask old handles whether
 * they still name something. Managers are declared before their objects, because an object must be
 * destroyed while its manager is still there.
 */
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "sipstack/dum/Handles.h"

using namespace resip;

namespace
{

class Usage : public Handled
{
public:
   explicit Usage(HandleManager& m, int v = 0) : Handled(m), value(v) {}
   // Builds a new handle on each call; two of them are equal because manager and id are the same.
   Handle<Usage> handle() { return Handle<Usage>(getHandleManager(), getId()); }
   int value;
};

class SpecialUsage : public Usage
{
public:
   using Usage::Usage;
   ~SpecialUsage() override
   {
      // Runs at the start of destruction, so handles turn invalid while the members still exist.
      // Without it they would do so later, when the base class is destroyed.
      forgetHandle();
      seenValidInDestructor = mSelf.isValid();
   }
   Handle<SpecialUsage> special() { return Handle<SpecialUsage>(getHandleManager(), getId()); }
   void remember() { mSelf = handle(); }
   // Static, since the test reads it after the object is gone. It starts as true, so a destructor
   // that did not run would fail the test.
   static inline bool seenValidInDestructor = true;

private:
   Handle<Usage> mSelf;
};

// Every way a handle can fail to name an object.
template <class F>
void forEachInvalidHandle(F check)
{
   check("default", Handle<Usage>());
   check("NotValid", Handle<Usage>::NotValid());
   {
      HandleManager m;
      Handle<Usage> h;
      {
         Usage u(m);
         h = u.handle();
      }
      check("object destroyed", h);
      // This manager has issued a single id, so the one 100 higher names nothing.
      check("id never issued", Handle<Usage>(m, h.getId() + 100));
      check("id zero", Handle<Usage>(m, HandleManager::InvalidId));
   }
   Handle<Usage> orphan;
   {
      auto m = std::make_unique<HandleManager>();
      Usage u(*m);
      orphan = u.handle();
      // The usage is destroyed first (before the manager), as the DUM does.
   }
   // orphan outlives its manager, so a handle must learn that the manager is gone without relying
   // on its memory.
   check("manager destroyed", orphan);
}

} // namespace

TEST(Handle, ValidWhileTheObjectLivesAndCopiesAgree)
{
   HandleManager m;
   auto u = std::make_unique<Usage>(m, 42);
   Handle<Usage> h = u->handle();
   Handle<Usage> copy = h;
   ASSERT_TRUE(h.isValid());
   EXPECT_EQ(h->value, 42);
   EXPECT_EQ(&*copy, u.get());
   EXPECT_EQ(copy.get(), u.get());
   EXPECT_EQ(h.getId(), u->getId());
   EXPECT_EQ(m.handleCount(), 1u);

   u.reset();
   EXPECT_FALSE(h.isValid());
   EXPECT_FALSE(copy.isValid()) << "every copy turns invalid with the object";
   EXPECT_EQ(m.handleCount(), 0u);
}

TEST(Handle, InvalidHandlesTestWithoutThrowingAndThrowOnUse)
{
   forEachInvalidHandle([](const char* what, const Handle<Usage>& h) {
      SCOPED_TRACE(what);
      // Starts as true so that a throwing isValid() cannot pass for an answer of false.
      bool valid = true;
      EXPECT_NO_THROW(valid = h.isValid());
      EXPECT_FALSE(valid);
      EXPECT_THROW(h.get(), HandleException);
      EXPECT_THROW((void)h->value, HandleException);
      // Boundaries catch the stack's base type.
      try
      {
         (void)*h;
         ADD_FAILURE() << "no exception";
      }
      catch (const BaseException& e)
      {
         EXPECT_STREQ(e.name(), "HandleException");
         EXPECT_FALSE(e.getMessage().empty());
      }
   });
}

TEST(Handle, IdsAreNeverReusedAndOrderHandles)
{
   HandleManager m;
   std::set<Handled::Id> seen;
   Handled::Id last = HandleManager::InvalidId;
   Handle<Usage> first;
   for (int i = 0; i < 50; ++i)
   {
      // Each object dies before the next is made, so a reusing table would
      // hand out the freed id again.
      Usage u(m, i);
      if (i == 0)
      {
         first = u.handle();
      }
      EXPECT_NE(u.getId(), HandleManager::InvalidId);
      EXPECT_GT(u.getId(), last);
      EXPECT_TRUE(seen.insert(u.getId()).second);
      last = u.getId();
      // In the first round the object behind first is still alive, hence the test on i; from the
      // second round on it must stay dead.
      EXPECT_FALSE(first.isValid() && i > 0) << "a new object must not revive an old handle";
   }

   Usage a(m, 1), b(m, 2), c(m, 3);
   // Inserted as 3, 1, 2 but read back as 1, 2, 3, because handles sort by id and ids grow with
   // each object.
   std::map<Handle<Usage>, int> byHandle{{c.handle(), 3}, {a.handle(), 1}, {b.handle(), 2}};
   int expected = 1;
   for (const auto& [h, v] : byHandle)
   {
      EXPECT_EQ(v, expected++) << "map order is the order of creation";
      EXPECT_EQ(h->value, v);
   }
   EXPECT_TRUE(a.handle() < b.handle());
   EXPECT_FALSE(b.handle() < a.handle());
   EXPECT_EQ(a.handle(), a.handle());
   EXPECT_NE(a.handle(), b.handle());

   // The same id in two tables is not the same handle.
   HandleManager other;
   Usage x(m), y(other);
   // Made by hand from x's id, so the two handles differ in their manager alone.
   Handle<Usage> inOther(other, x.getId());
   EXPECT_NE(x.handle(), inOther);
   // Exactly one must sort before the other, or a map would take them for the same key. Which one
   // comes first is left open.
   EXPECT_TRUE((x.handle() < inOther) != (inOther < x.handle()));
}

TEST(Handle, DerivedHandlesConvertAndDestructorsCanInvalidateEarly)
{
   HandleManager m;
   SpecialUsage::seenValidInDestructor = true;
   {
      SpecialUsage s(m, 5);
      s.remember();
      Handle<SpecialUsage> special = s.special();
      // The conversion keeps manager and id, so both handles follow the same object.
      Handle<Usage> base = special;
      EXPECT_TRUE(base.isValid());
      EXPECT_EQ(base->value, 5);
      EXPECT_EQ(base.getId(), special.getId());
   }
   EXPECT_FALSE(SpecialUsage::seenValidInDestructor);
   EXPECT_EQ(m.handleCount(), 0u);

   // The typedefs name the usage classes without needing their definitions.
   ClientRegistrationHandle reg;
   ClientPagerMessageHandle pager;
   ServerOutOfDialogReqHandle ood;
   InviteSessionHandle session;
   EXPECT_FALSE(reg.isValid() || pager.isValid() || ood.isValid() || session.isValid());
}
