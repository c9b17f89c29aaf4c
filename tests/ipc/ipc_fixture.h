// Each test starts from a fresh connection record of its own over the in-process module, and ends
// by checking that the client gave back every atom, view and handle once closed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ipc_client.h"
#include "ipc_platform.h"
#include "module_double_inproc.h"
#include "module_wire.h"

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        inprocReset();
        ipcUsePlatform(&ipcInprocModulePlatform);
    }

    void TearDown() override {
        ipcClose(&connection);
        EXPECT_EQ(inprocHeldResources(), 0) << "atoms, views or handles left behind";
    }

    // Opens against the default module and forgets the calls of the handshake.
    void open() {
        inprocModule.afterServe = nullptr;
        inprocModule.tries.clear();
        IpcResult r = IpcResult::blockFull;
        ASSERT_TRUE(ipcOpen(&connection, 0, &r));
        ASSERT_EQ(r, IpcResult::ok);
        forgetCalls();
    }

    void forgetCalls() {
        InprocModule& m = inprocModule;
        m.events.clear();
        m.sends.clear();
        m.sendCount = 0;
        m.sentBlocks.clear();
        m.sleeps.clear();
        m.written.clear();
        m.tries.clear();
        m.exchangesServed = 0;
    }

    uint8_t* block() {
        return connection.view;
    }

    IpcConnection connection{}; // closed at the start of every test
};
