/*
 * Pins down the behaviour of the registry calls on a real hive file: lookup without case, exact
 * data, buffer sizes, enumeration order, deletion, access rights and transactions. Most tests work
 * through the fixture's root_ and check statuses as well as results. Where it matters what another
 * process would see, a test opens the same file a second time and compares the two views. The last
 * tests look at the file with SQLite itself and follow the machine-wide root when its directory
 * changes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RegTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/system/Machine.h"

namespace zentrel::test {
namespace {

using namespace std::string_literals;
using RegistryTest = HiveTest;

std::vector<std::string> subkeys(const reg::Key& k) {
    std::vector<std::string> names;
    std::string name;
    // Stops at the first status that is not success, so a handle that cannot be enumerated gives
    // an empty list, just as a key without subkeys does.
    for (std::uint32_t i = 0; reg::enumKey(k, i, name) == reg::kSuccess; ++i) names.push_back(name);
    return names;
}

std::vector<std::string> valueNames(const reg::Key& k) {
    std::vector<std::string> names;
    std::string name;
    // Type, buffer and size may all be null when just the name is wanted.
    for (std::uint32_t i = 0; reg::enumValue(k, i, name, nullptr, nullptr, nullptr) == reg::kSuccess; ++i) {
        names.push_back(name);
    }
    return names;
}

TEST_F(RegistryTest, KeysAreCreatedOnTheWayAndFoundWithoutCase) {
    reg::Key k;
    bool created = false;
    // One call makes all the keys on the path. The flag tells whether the key at its end is new.
    ASSERT_EQ(reg::createKey(root_, "System\\CurrentControlSet\\Control", reg::kAllAccess, k, &created),
              reg::kSuccess);
    EXPECT_TRUE(created);
    EXPECT_EQ(k.path(), "System\\CurrentControlSet\\Control");
    ASSERT_EQ(reg::createKey(root_, "SYSTEM\\currentcontrolset\\control", reg::kAllAccess, k, &created),
              reg::kSuccess);
    EXPECT_FALSE(created);
    EXPECT_EQ(k.path(), "System\\CurrentControlSet\\Control");  // the stored names, not the asked ones

    reg::Key opened;
    ASSERT_EQ(reg::openKey(root_, "system\\CURRENTCONTROLSET", reg::kRead, opened), reg::kSuccess);
    EXPECT_EQ(opened.path(), "System\\CurrentControlSet");
    // The same handle serves as input and output here, so the call has to finish using the old key
    // before it replaces it.
    ASSERT_EQ(reg::openKey(opened, "", reg::kRead, opened), reg::kSuccess);  // "" reopens the key itself
    EXPECT_EQ(opened.path(), "System\\CurrentControlSet");

    reg::Key root;
    ASSERT_EQ(reg::openKey(root_, "", reg::kRead, root), reg::kSuccess);
    EXPECT_EQ(root.path(), "");
    ASSERT_EQ(put(k, "x", reg::kSz, "1"), reg::kSuccess);

    // Starts as an open handle on purpose: a failed openKey must close it, so that a caller cannot
    // go on using the former key by mistake.
    reg::Key missing = create("Other");
    EXPECT_EQ(reg::openKey(root_, "System\\Nope", reg::kRead, missing), reg::kNotFound);
    EXPECT_FALSE(missing.isOpen());
}

TEST_F(RegistryTest, DataTypeAndSizeComeBackByteForByte) {
    reg::Key k = create("Values");
    // Types and lengths need not fit together. A dword of two bytes, an unknown type number and
    // text with NULs inside are stored as given.
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    } cases[] = {
        {"text", reg::kSz, "Hello"},
        {"terminated", reg::kSz, "Hi\0"s},
        {"embedded", reg::kSz, "a\0b\0\0c"s},
        {"empty", reg::kSz, ""},
        {"binary", reg::kBinary, "\x00\xff\x80\x01\x00"s},
        {"emptyBinary", reg::kBinary, ""},
        {"dword", reg::kDword, "\x2a\x00\x00\x80"s},
        {"shortDword", reg::kDword, "\x01\x02"s},
        {"multi", reg::kMultiSz, "one\0two\0\0"s},
        {"none", reg::kNone, "\x7f"},
        {"oddType", 0xfffffffe, "odd"},
        {"large", reg::kBinary, std::string(200000, '\xa5')},
    };
    for (const auto& c : cases) ASSERT_EQ(put(k, c.name, c.type, c.data), reg::kSuccess) << c.name;
    // Reads start after the last write, so a value damaged by a later one would be noticed.
    for (const auto& c : cases) {
        // A starting value that none of the cases uses, which shows that the type was really
        // filled in.
        std::uint32_t type = 12345;
        EXPECT_EQ(get(k, c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST_F(RegistryTest, QueryValueFollowsTheBufferRules) {
    reg::Key k = create("Buf");
    ASSERT_EQ(put(k, "v", reg::kSz, "abcdef"), reg::kSuccess);
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(reg::queryValue(k, "v", &type, nullptr, &size), reg::kSuccess);  // size only
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, reg::kSz);

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // One byte too few. The call fails, reports the 6 bytes it needs and leaves the buffer
    // untouched, so no part of the data is handed out.
    size = 5;
    EXPECT_EQ(reg::queryValue(k, "v", nullptr, buf, &size), reg::kMoreData);
    EXPECT_EQ(size, 6u);  // what it needs
    EXPECT_EQ(std::string(buf, 8), "########");

    size = 6;
    EXPECT_EQ(reg::queryValue(k, "v", nullptr, buf, &size), reg::kSuccess);
    EXPECT_EQ(std::string(buf, size), "abcdef");
    EXPECT_EQ(buf[6], '#');  // no terminator added

    // A buffer without a size is refused, because the call could not know how much fits. With both
    // null the call is a plain test for existence.
    EXPECT_EQ(reg::queryValue(k, "v", nullptr, buf, nullptr), reg::kInvalidParameter);
    EXPECT_EQ(reg::queryValue(k, "v", nullptr, nullptr, nullptr), reg::kSuccess);
    EXPECT_EQ(reg::queryValue(k, "w", nullptr, nullptr, &size), reg::kNotFound);
}

TEST_F(RegistryTest, ValuesKeepCreationOrderAndOverwriteKeepsPlaceAndName) {
    reg::Key k = create("Order");
    // The names are in neither alphabetical nor reverse order, so the expected list can only come
    // from the order of creation.
    for (const char* n : {"SSID", "Channel", "zeta", "Alpha"})
        ASSERT_EQ(put(k, n, reg::kSz, n), reg::kSuccess);
    // Replaces type and data but keeps the first spelling, "SSID", and the first place in the
    // list.
    ASSERT_EQ(put(k, "ssid", reg::kBinary, "new"), reg::kSuccess);
    EXPECT_EQ(valueNames(k), (std::vector<std::string>{"SSID", "Channel", "zeta", "Alpha"}));
    std::uint32_t type = 0;
    EXPECT_EQ(get(k, "Ssid", &type), "new");
    EXPECT_EQ(type, reg::kBinary);

    ASSERT_EQ(reg::deleteValue(k, "ssid"), reg::kSuccess);
    EXPECT_EQ(reg::deleteValue(k, "ssid"), reg::kNotFound);
    ASSERT_EQ(put(k, "SSID", reg::kSz, "back"), reg::kSuccess);  // deleted and written again: last
    EXPECT_EQ(valueNames(k), (std::vector<std::string>{"Channel", "zeta", "Alpha", "SSID"}));

    // enumValue: past the end, and a small buffer still gives the name and the needed size.
    std::string name;
    // Four values have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(reg::enumValue(k, 4, name, nullptr, nullptr, nullptr), reg::kNoMoreItems);
    char buf[2];
    std::uint32_t size = sizeof buf;
    // The data of this value is its own name, so "Channel" needs 7 bytes where the buffer has 2.
    EXPECT_EQ(reg::enumValue(k, 0, name, &type, buf, &size), reg::kMoreData);
    EXPECT_EQ(name, "Channel");
    EXPECT_EQ(size, 7u);
}

TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveOrder) {
    // The underscore shows which way names are folded: it sorts after 'Z' but before 'a', so
    // folding to lower case would put "_x" ahead of the letters.
    reg::Key k = create("Profile\\Station");
    for (const char* n : {"prof2", "PROF10", "_x", "Prof1", "b", "A", "\xe9t\xe9"}) {
        reg::Key sub;
        ASSERT_EQ(reg::createKey(k, n, reg::kAllAccess, sub), reg::kSuccess);
    }
    // Folded to upper case: A < B < PROF1 < PROF10 < PROF2 < _X < bytes above 0x7f.
    EXPECT_EQ(subkeys(k),
              (std::vector<std::string>{"A", "b", "Prof1", "PROF10", "prof2", "_x", "\xe9t\xe9"}));
    // The counts start from values that are wrong for this key, so both have to be written by the
    // call.
    std::uint32_t nKeys = 0, nValues = 9;
    ASSERT_EQ(reg::queryInfo(k, &nKeys, &nValues), reg::kSuccess);
    EXPECT_EQ(nKeys, 7u);
    EXPECT_EQ(nValues, 0u);
    std::string name;
    EXPECT_EQ(reg::enumKey(k, 7, name), reg::kNoMoreItems);
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesAll) {
    reg::Key a = create("A\\B\\C");
    ASSERT_EQ(put(a, "v", reg::kSz, "1"), reg::kSuccess);
    reg::Key b = create("A\\B");
    ASSERT_EQ(put(b, "w", reg::kSz, "2"), reg::kSuccess);

    // Refused because C still exists below it. After C is gone the handle a stays open, which did
    // not prevent the deletion.
    EXPECT_EQ(reg::deleteKey(root_, "A\\B"), reg::kAccessDenied);
    EXPECT_EQ(reg::deleteKey(root_, "a\\b\\c"), reg::kSuccess);
    EXPECT_EQ(reg::deleteKey(root_, "A\\B\\C"), reg::kNotFound);
    EXPECT_EQ(reg::deleteKey(root_, ""), reg::kAccessDenied);  // never the root

    // Builds a tree with several levels and branches again, as deleteTree has to remove all of it
    // in one call.
    create("A\\B\\C\\D\\E");
    create("A\\X");
    create("Keep");
    EXPECT_EQ(reg::deleteTree(root_, "a"), reg::kSuccess);
    EXPECT_EQ(reg::deleteTree(root_, "A"), reg::kNotFound);
    EXPECT_EQ(subkeys(root_), (std::vector<std::string>{"Keep"}));

    // Nothing of A is left behind: no orphaned values or keys in the file.
    reg::Key again = create("A\\B");
    // A new key under the old path must start empty. The counts begin at 9, so zeros left over
    // from the setup cannot pass for a result.
    std::uint32_t nKeys = 9, nValues = 9;
    ASSERT_EQ(reg::queryInfo(again, &nKeys, &nValues), reg::kSuccess);
    EXPECT_EQ(nKeys + nValues, 0u);

    // An empty subkey empties the key but keeps it.
    reg::Key keep = create("Keep\\Inner");
    ASSERT_EQ(put(keep, "v", reg::kSz, "1"), reg::kSuccess);
    reg::Key outer = create("Keep");
    ASSERT_EQ(put(outer, "v", reg::kSz, "1"), reg::kSuccess);
    // The handle stays usable afterwards, which the next call relies on.
    ASSERT_EQ(reg::deleteTree(outer, ""), reg::kSuccess);
    ASSERT_EQ(reg::queryInfo(outer, &nKeys, &nValues), reg::kSuccess);
    EXPECT_EQ(nKeys + nValues, 0u);
}

// A handle belongs to the key it was opened on, not to the path. After A\B is deleted and made
// again, b must not reach the new key, whether for reading, writing, enumerating or opening below
// it.
TEST_F(RegistryTest, HandlesOfDeletedKeysReportKeyDeleted) {
    reg::Key b = create("A\\B");
    ASSERT_EQ(put(b, "v", reg::kSz, "1"), reg::kSuccess);
    ASSERT_EQ(reg::deleteTree(root_, "A"), reg::kSuccess);
    create("A\\B");  // same path again: a different key

    std::string name;
    std::uint32_t size = 0;
    reg::Key out;
    EXPECT_EQ(reg::queryValue(b, "v", nullptr, nullptr, &size), reg::kKeyDeleted);
    EXPECT_EQ(put(b, "v", reg::kSz, "2"), reg::kKeyDeleted);
    EXPECT_EQ(reg::deleteValue(b, "v"), reg::kKeyDeleted);
    EXPECT_EQ(reg::enumKey(b, 0, name), reg::kKeyDeleted);
    EXPECT_EQ(reg::enumValue(b, 0, name, nullptr, nullptr, nullptr), reg::kKeyDeleted);
    EXPECT_EQ(reg::queryInfo(b, nullptr, nullptr), reg::kKeyDeleted);
    // Even the empty path, which reopens a key, needs the key to exist.
    EXPECT_EQ(reg::openKey(b, "", reg::kRead, out), reg::kKeyDeleted);
    EXPECT_EQ(reg::createKey(b, "C", reg::kAllAccess, out), reg::kKeyDeleted);
    EXPECT_EQ(reg::deleteTree(b, ""), reg::kKeyDeleted);
    EXPECT_EQ(subkeys(create("A")), (std::vector<std::string>{"B"}));  // nothing created below the old one
}

TEST_F(RegistryTest, AccessRightsOfHandlesAndReadOnlyHives) {
    reg::Key k = create("Rights");
    ASSERT_EQ(put(k, "v", reg::kSz, "1"), reg::kSuccess);
    reg::Key reader, writer;
    ASSERT_EQ(reg::openKey(root_, "Rights", reg::kRead, reader), reg::kSuccess);
    // The write right does not include reading, so this handle can change "v" but can neither
    // query it nor list subkeys.
    ASSERT_EQ(reg::openKey(root_, "Rights", reg::kWrite, writer), reg::kSuccess);
    EXPECT_EQ(put(reader, "v", reg::kSz, "2"), reg::kAccessDenied);
    EXPECT_EQ(reg::deleteValue(reader, "v"), reg::kAccessDenied);
    reg::Key out;
    EXPECT_EQ(reg::createKey(reader, "Sub", reg::kAllAccess, out), reg::kAccessDenied);
    // 5 is the status number of access denied, as get() prints it.
    EXPECT_EQ(get(writer, "v"), "<5>");
    std::string name;
    EXPECT_EQ(reg::enumKey(writer, 0, name), reg::kAccessDenied);
    EXPECT_EQ(put(writer, "v", reg::kSz, "3"), reg::kSuccess);

    // Applies to the hive as a whole, on top of the rights of each handle.
    reg::setWriteAllowed(*hive_, false);
    EXPECT_EQ(reg::openKey(root_, "Rights", reg::kAllAccess, out), reg::kAccessDenied);
    EXPECT_EQ(reg::openKey(root_, "Rights", reg::kWrite, out), reg::kAccessDenied);
    EXPECT_EQ(reg::createKey(root_, "Rights", reg::kAllAccess, out), reg::kAccessDenied);
    // Read access is all that is asked for, but the key does not exist yet and making it would be
    // a write.
    EXPECT_EQ(reg::createKey(root_, "New", reg::kRead, out), reg::kAccessDenied);
    ASSERT_EQ(reg::createKey(root_, "Rights", reg::kRead, out), reg::kSuccess);  // opening what exists
    EXPECT_EQ(get(out, "v"), "3");
    ASSERT_EQ(reg::openKey(root_, "Rights", reg::kRead, out), reg::kSuccess);
    EXPECT_EQ(get(out, "v"), "3");
    // Handles opened before keep their rights on paper but the hive refuses every write.
    EXPECT_EQ(put(k, "v", reg::kSz, "4"), reg::kAccessDenied);
    EXPECT_EQ(reg::deleteValue(k, "v"), reg::kAccessDenied);
    EXPECT_EQ(reg::deleteTree(root_, "Rights"), reg::kAccessDenied);
    EXPECT_EQ(reg::deleteKey(root_, "Rights"), reg::kAccessDenied);
    // Reading through the old handle goes on, and the value shows that none of the refused calls
    // had an effect.
    EXPECT_EQ(get(k, "v"), "3");

    reg::Key closed;
    EXPECT_EQ(reg::queryValue(closed, "v", nullptr, nullptr, nullptr), reg::kInvalidHandle);
    EXPECT_EQ(reg::openKey(closed, "x", reg::kRead, out), reg::kInvalidHandle);
    // A constructor cannot return a status, so a failed start is kept in the object and asked for
    // here.
    EXPECT_EQ(reg::Transaction(closed).status(), reg::kInvalidHandle);
}

// Adds a second view of the fixture's file, which shows only what has been committed.
class TransactionTest : public HiveTest {
protected:
    // What another connection (another process) sees.
    std::string seenByOther(std::string_view path, std::string_view name) {
        // The hive is opened anew for each question. Failures come back as text, so a test can
        // expect "<no key>" or "<2>" like any other value.
        reg::Status st;
        auto other = reg::openHive(file_, st);
        if (!other) return "<open failed>";
        reg::Key k;
        if (reg::openKey(reg::rootOf(other), path, reg::kRead, k) != reg::kSuccess) return "<no key>";
        return get(k, name);
    }
};

TEST_F(TransactionTest, CommitPublishesAllWritesAtOnceAndRollbackNone) {
    {
        reg::Transaction tx(root_);
        ASSERT_EQ(tx.status(), reg::kSuccess);
        // The creation of the key belongs to the open transaction, so the other connection finds
        // no key at all rather than an empty one.
        reg::Key k = create("P");
        ASSERT_EQ(put(k, "a", reg::kSz, "1"), reg::kSuccess);
        ASSERT_EQ(put(k, "b", reg::kSz, "2"), reg::kSuccess);
        EXPECT_EQ(get(k, "a"), "1");  // our own writes are visible to us
        EXPECT_EQ(seenByOther("P", "a"), "<no key>");
        ASSERT_EQ(tx.commit(), reg::kSuccess);
    }
    EXPECT_EQ(seenByOther("P", "b"), "2");
    {
        // This scope ends without a commit, so its destructor undoes both the changed value and
        // the new key Q.
        reg::Transaction tx(root_);
        reg::Key k = create("P");
        ASSERT_EQ(put(k, "a", reg::kSz, "changed"), reg::kSuccess);
        create("Q");
    }  // no commit
    reg::Key k = create("P");
    EXPECT_EQ(get(k, "a"), "1");
    reg::Key q;
    EXPECT_EQ(reg::openKey(root_, "Q", reg::kRead, q), reg::kNotFound);
}

TEST_F(TransactionTest, NestedScopesJoinTheOuterOne) {
    reg::Key k = create("N");
    {
        reg::Transaction outer(root_);
        ASSERT_EQ(put(k, "outer", reg::kSz, "1"), reg::kSuccess);
        {
            // Started from another key of the same hive. It joins the outer transaction, since
            // that one covers the hive and not a single key.
            reg::Transaction inner(k);
            ASSERT_EQ(put(k, "inner", reg::kSz, "1"), reg::kSuccess);
            ASSERT_EQ(inner.commit(), reg::kSuccess);
        }
        EXPECT_EQ(seenByOther("N", "inner"), "<2>");  // the inner commit waits for the outer
        {
            reg::Transaction dropped(k);
            ASSERT_EQ(put(k, "dropped", reg::kSz, "1"), reg::kSuccess);
        }  // rolls back only its own write
        // The outer transaction is still open here, so the inner rollback took back its own write
        // and left the rest in place.
        EXPECT_EQ(get(k, "dropped"), "<2>");
        ASSERT_EQ(outer.commit(), reg::kSuccess);
    }
    EXPECT_EQ(seenByOther("N", "outer"), "1");
    EXPECT_EQ(seenByOther("N", "inner"), "1");
    {
        reg::Transaction outer(root_);
        // Declared last and so destroyed first. Its commit only hands the write over to the outer
        // scope, which is never committed.
        reg::Transaction inner(root_);
        ASSERT_EQ(put(k, "lost", reg::kSz, "1"), reg::kSuccess);
        ASSERT_EQ(inner.commit(), reg::kSuccess);
    }  // the outer one rolls back what the inner one committed
    EXPECT_EQ(get(k, "lost"), "<2>");
}

// One handle enumerated again after each kind of change between two calls sees the change:
// the walk's names are read once, and read again whenever the hive changed meanwhile.
TEST_F(TransactionTest, EnumerationByIndexFollowsEveryChangeBetweenCalls) {
    reg::Key station = create("S");
    for (const char* name : {"B", "D", "F"}) create(std::string("S\\") + name);
    reg::Status st;
    // A second connection in the same process plays the part of another process.
    auto other = reg::openHive(file_, st);
    ASSERT_TRUE(other);
    reg::Key otherStation;
    ASSERT_EQ(reg::openKey(reg::rootOf(other), "S", reg::kAllAccess, otherStation), reg::kSuccess);

    // The cases build on each other: "after" lists what is left once this change and those before
    // it have been made.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"a key made through this connection", [&] { create("S\\a"); }, {"a", "B", "D", "F"}},
        {"a key deleted", [&] { ASSERT_EQ(reg::deleteKey(station, "D"), reg::kSuccess); }, {"a", "B", "F"}},
        {"a tree deleted", [&] { ASSERT_EQ(reg::deleteTree(station, "a"), reg::kSuccess); }, {"B", "F"}},
        {"a key made and rolled back",
         [&] {
             // The walk is checked inside the transaction, where C is visible, and again after the
             // rollback at the end of the lambda. Names read while C existed must not outlive it.
             reg::Transaction tx(root_);
             create("S\\C");
             ASSERT_EQ(subkeys(station), (std::vector<std::string>{"B", "C", "F"}));
         },
         {"B", "F"}},
        {"a key made by another connection",
         [&] {
             reg::Key k;
             ASSERT_EQ(reg::createKey(otherStation, "e", reg::kAllAccess, k), reg::kSuccess);
         },
         {"B", "e", "F"}},
        {"a key deleted by another connection", [&] { ASSERT_EQ(reg::deleteKey(otherStation, "B"), reg::kSuccess); },
         {"e", "F"}},
    };
    std::string name;
    for (const Case& c : cases) {
        // Makes the handle read its names before the change. Without this call the enumeration
        // below would start fresh and could not show outdated names.
        ASSERT_EQ(reg::enumKey(station, 0, name), reg::kSuccess) << c.what;  // the walk has begun
        c.change();
        EXPECT_EQ(subkeys(station), c.after) << c.what;
    }
    // The enumerated key itself deleted by another connection.
    ASSERT_EQ(reg::deleteTree(reg::rootOf(other), "S"), reg::kSuccess);
    // The names read earlier must not hide that the key itself is gone.
    EXPECT_EQ(reg::enumKey(station, 0, name), reg::kKeyDeleted);
}

TEST_F(TransactionTest, AReadSnapshotSeesOneStateAndAWriteInsideItIsKept) {
    reg::Key k = create("R");
    ASSERT_EQ(put(k, "v", reg::kSz, "1"), reg::kSuccess);
    reg::Status st;
    auto other = reg::openHive(file_, st);
    ASSERT_TRUE(other);
    reg::Key otherKey;
    ASSERT_EQ(reg::openKey(reg::rootOf(other), "R", reg::kAllAccess, otherKey), reg::kSuccess);
    {
        // Until this connection writes, reads in this scope keep to one state of the hive.
        reg::ReadSnapshot snapshot(root_);
        EXPECT_EQ(get(k, "v"), "1");
        // Another process writes meanwhile; it is not held up by the snapshot.
        ASSERT_EQ(put(otherKey, "v", reg::kSz, "2"), reg::kSuccess);
        // The other connection has already written "2", but the snapshot still shows the state it
        // began with.
        EXPECT_EQ(get(k, "v"), "1");
        // A write of ours inside it is made, and what it wrote is read back.
        ASSERT_EQ(put(k, "w", reg::kSz, "mine"), reg::kSuccess);
        EXPECT_EQ(get(k, "w"), "mine");
        // Our own write moved the view on to the latest state, so the other connection's "2" is
        // visible from here on. Code that needs one state throughout must not write inside a
        // snapshot.
        EXPECT_EQ(get(k, "v"), "2");
        {
            reg::Transaction tx(root_);
            ASSERT_EQ(put(k, "x", reg::kSz, "3"), reg::kSuccess);
            ASSERT_EQ(tx.commit(), reg::kSuccess);
        }
        // The snapshot is still open, yet the commit inside it has reached the file. A snapshot
        // does not act as an outer transaction.
        EXPECT_EQ(seenByOther("R", "x"), "3");
    }
    ASSERT_EQ(put(otherKey, "v", reg::kSz, "4"), reg::kSuccess);
    EXPECT_EQ(get(k, "v"), "4");  // after it every read sees the latest state again
    EXPECT_EQ(seenByOther("R", "w"), "mine");
}

TEST_F(RegistryTest, DataSurvivesReopeningAndTheFileIsAMarkedWalHive) {
    ASSERT_EQ(put(create("Persist"), "v", reg::kBinary, "\x01\x00"s), reg::kSuccess);
    // Closes the handle and lets go of the hive, so what follows is read from a newly opened one.
    // Assigning hive_ again leaves TearDown something to release.
    root_.close();
    hive_.reset();
    reg::Status st;
    hive_ = reg::openHive(file_, st);
    ASSERT_TRUE(hive_);
    reg::Key k;
    ASSERT_EQ(reg::openKey(reg::rootOf(hive_), "persist", reg::kRead, k), reg::kSuccess);
    EXPECT_EQ(get(k, "V"), "\x01\x00"s);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Returns the first column of the first row as text, or an empty string if the statement
    // fails, which then shows up as a mismatch.
    auto pragma = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string r;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            // The text belongs to the statement, so it is copied before the statement is
            // finalized.
            r = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        return r;
    };
    // WAL mode is recorded in the database file, so a separate connection that did not set it sees
    // it too.
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    // The application id and the user version are integers in the SQLite file header, compared
    // here in their decimal form.
    EXPECT_EQ(pragma("PRAGMA application_id"), "1515341127");
    EXPECT_EQ(pragma("PRAGMA user_version"), "1");
    sqlite3_close(db);
}

// Built on MachineTest and not on HiveTest, because here hklm() has to open the hive by itself.
class MachineHiveTest : public MachineTest {};

TEST_F(MachineHiveTest, HklmFollowsTheMachineDirectory) {
    const reg::Key& hklm = reg::hklm();
    ASSERT_TRUE(hklm.isOpen()) << reg::lastHiveError();
    EXPECT_TRUE(std::filesystem::exists(machine() / "registry.db"));
    reg::Key k;
    ASSERT_EQ(reg::createKey(hklm, "Software\\Zentrel", reg::kAllAccess, k), reg::kSuccess);
    ASSERT_EQ(reg::setValue(k, "v", reg::kSz, "1", 1), reg::kSuccess);
    reg::Key root;
    ASSERT_EQ(reg::openKey(reg::hklm(), "", reg::kRead, root), reg::kSuccess);
    EXPECT_EQ(root.path(), "");

    TempDir other;
    // From the next call on, hklm() gives the root of the hive in the new directory, and the file
    // there is created on first use.
    sys::setMachineDir(other.path());
    reg::Key there;
    EXPECT_EQ(reg::openKey(reg::hklm(), "Software\\Zentrel", reg::kRead, there), reg::kNotFound);
    EXPECT_TRUE(std::filesystem::exists(other.path() / "registry.db"));
    std::uint32_t size = 0;
    // k still belongs to the first hive, which must stay open as long as a handle uses it.
    EXPECT_EQ(reg::queryValue(k, "v", nullptr, nullptr, &size), reg::kSuccess);  // old handles still work
    // Going back finds the key made at the start, so switching away lost nothing of the first
    // hive.
    sys::setMachineDir(machine());
    ASSERT_EQ(reg::openKey(reg::hklm(), "software\\zentrel", reg::kRead, there), reg::kSuccess);
}

}  // namespace
}  // namespace zentrel::test
