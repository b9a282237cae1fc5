/*
 * Keeps a per-thread flag that TSQLiteDatabase::Open reads; a nested scope restores the outer
 * value when it ends.
 */
#include "persistence/SQLiteOneThread.h"

namespace {

thread_local bool GOneThread = false;

} // namespace

TSQLiteOneThreadScope::TSQLiteOneThreadScope() : FOuter(GOneThread) {
    GOneThread = true;
}

TSQLiteOneThreadScope::~TSQLiteOneThreadScope() {
    GOneThread = FOuter;
}

bool TSQLiteOneThreadScope::Active() {
    return GOneThread;
}
