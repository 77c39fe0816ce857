// The block FIFO between the reader thread and the analysis thread.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/FiFoList.h"

namespace vsk {
namespace {

// Publishes `n` blocks, each holding its number as first record.
void Publish(TFiFoList& fifo, PMemBlock& block, int n, uint32_t& next) {
  for (int i = 0; i < n; ++i) {
    block->Data[0] = next++;
    block->Size = 1;
    ASSERT_TRUE(fifo.GetNewWriteBlock(block));
  }
}

TEST(FiFoList, RefusesRingsThatCannotHandOver) {
  EXPECT_THROW(TFiFoList(1, 16), std::invalid_argument);
  EXPECT_THROW(TFiFoList(4, 0), std::invalid_argument);
}

TEST(FiFoList, FirstBlockIsEmptyAndBlocksComeInOrder) {
  TFiFoList fifo(4, 8);
  EXPECT_EQ(fifo.BlockSize(), 8);
  PMemBlock w = nullptr;
  EXPECT_EQ(fifo.BlocksPublished(), 0);
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));  // publishes block 0, still empty
  EXPECT_EQ(fifo.BlocksPublished(), 1) << "the empty first block counts";
  uint32_t next = 10;
  Publish(fifo, w, 2, next);
  EXPECT_EQ(fifo.BlocksPublished(), 3) << "the block being filled does not count";

  PMemBlock r = nullptr;
  ASSERT_TRUE(fifo.GetNewReadBlock(r));
  EXPECT_EQ(r->Size, 0);
  fifo.ReadBlockFinished();
  for (uint32_t expected : {10u, 11u}) {
    ASSERT_TRUE(fifo.GetNewReadBlock(r));
    ASSERT_EQ(r->Size, 1);
    EXPECT_EQ(r->Data[0], expected);
    fifo.ReadBlockFinished();
  }
}

TEST(FiFoList, FullRingKeepsTheProducerOffTheConsumersBlock) {
  TFiFoList fifo(4, 1);
  PMemBlock w = nullptr;
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  uint32_t next = 0;
  Publish(fifo, w, 2, next);  // blocks 0..2 published, the producer holds block 3
  EXPECT_EQ(fifo.GetBufferFill(), 75);

  // Read index 0, write index at the last block: the ring is full, the producer must wait.
  std::atomic<bool> got{false};
  std::thread producer([&] {
    PMemBlock b = w;
    got = fifo.GetNewWriteBlock(b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  PMemBlock r = nullptr;
  ASSERT_TRUE(fifo.GetNewReadBlock(r));
  EXPECT_EQ(fifo.GetBufferFill(), 75);
  fifo.ReadBlockFinished();
  producer.join();
  EXPECT_TRUE(got.load());
}

TEST(FiFoList, BufferFillOfEmptyAndFullRing) {
  TFiFoList fifo(200, 1);
  EXPECT_EQ(fifo.GetBufferFill(), 0);
  PMemBlock w = nullptr;
  for (int i = 0; i < 198; ++i) ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  EXPECT_EQ(fifo.GetBufferFill(), 99);  // 198 of 200
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  EXPECT_EQ(fifo.GetBufferFill(), 100);  // 199 of 200: full
}

TEST(FiFoList, PublishedBlocksOutliveTheStopFlag) {
  TFiFoList fifo(8, 1);
  PMemBlock w = nullptr;
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  uint32_t next = 1;
  Publish(fifo, w, 2, next);
  fifo.SetStopIt(true);
  EXPECT_FALSE(fifo.GetNewWriteBlock(w));

  PMemBlock r = nullptr;
  int handed = 0;
  while (fifo.GetNewReadBlock(r)) {
    ++handed;
    fifo.ReadBlockFinished();
  }
  EXPECT_EQ(handed, 3);  // the empty first block and the two filled ones
}

TEST(FiFoList, StopWakesAWaitingConsumer) {
  TFiFoList fifo(4, 1);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fifo.SetStopIt(true);
  });
  PMemBlock r = nullptr;
  EXPECT_FALSE(fifo.GetNewReadBlock(r));
  stopper.join();
}

TEST(FiFoList, ClearDropsPublishedBlocks) {
  TFiFoList fifo(8, 1);
  PMemBlock w = nullptr;
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  uint32_t next = 1;
  Publish(fifo, w, 3, next);
  EXPECT_GT(fifo.GetBufferFill(), 0);
  fifo.ClearFifo();
  EXPECT_EQ(fifo.GetBufferFill(), 0);

  // Nothing dropped comes back; the next published block does.
  Publish(fifo, w, 1, next);
  PMemBlock r = nullptr;
  ASSERT_TRUE(fifo.GetNewReadBlock(r));
  EXPECT_EQ(r->Data[0], 4u);
}

TEST(FiFoList, ClearWhileTheConsumerHoldsABlock) {
  TFiFoList fifo(8, 1);
  PMemBlock w = nullptr;
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  uint32_t next = 1;
  Publish(fifo, w, 3, next);  // published: empty block, 1, 2, 3
  PMemBlock r = nullptr;
  ASSERT_TRUE(fifo.GetNewReadBlock(r));
  EXPECT_EQ(r->Size, 0);

  fifo.ClearFifo();
  EXPECT_EQ(fifo.GetBufferFill(), 0);
  Publish(fifo, w, 1, next);  // block 4 is published after the clear
  fifo.ReadBlockFinished();   // must not hand out 1, 2 or 3 again

  ASSERT_TRUE(fifo.GetNewReadBlock(r));
  EXPECT_EQ(r->Data[0], 4u);
  fifo.ReadBlockFinished();
  fifo.SetStopIt(true);
  EXPECT_FALSE(fifo.GetNewReadBlock(r));
}

TEST(FiFoList, TheConsumerHoldsSeveralBlocksAndGivesThemBackOldestFirst) {
  TFiFoList fifo(5, 1);
  PMemBlock w = nullptr;
  ASSERT_TRUE(fifo.GetNewWriteBlock(w));
  uint32_t next = 1;
  Publish(fifo, w, 3, next);  // published: empty block, 1, 2, 3; the producer holds the fifth
  PMemBlock a = nullptr, b = nullptr, c = nullptr;
  ASSERT_TRUE(fifo.GetNewReadBlock(a));
  ASSERT_TRUE(fifo.GetNewReadBlock(b));
  ASSERT_TRUE(fifo.GetNewReadBlock(c));
  EXPECT_EQ(a->Size, 0);
  EXPECT_EQ(b->Data[0], 1u);
  EXPECT_EQ(c->Data[0], 2u);
  EXPECT_EQ(fifo.BlocksHeld(), 3);
  EXPECT_EQ(fifo.GetBufferFill(), 80);  // held blocks are not free for the producer yet

  // The ring is full: the producer gets a block only when the oldest held one comes back.
  std::atomic<bool> got{false};
  std::thread producer([&] {
    PMemBlock p = w;
    got = fifo.GetNewWriteBlock(p);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  fifo.ReadBlockFinished();
  producer.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(b->Data[0], 1u);  // the blocks still held are untouched
  EXPECT_EQ(c->Data[0], 2u);

  // A clear drops block 3, never lent; the two held blocks stay the consumer's until they come
  // back, and then the read index moves past the dropped one.
  fifo.ClearFifo();
  EXPECT_EQ(fifo.GetBufferFill(), 0);
  EXPECT_EQ(fifo.BlocksHeld(), 2);
  fifo.ReadBlockFinished();
  fifo.ReadBlockFinished();
  EXPECT_EQ(fifo.BlocksHeld(), 0);
  fifo.SetStopIt(true);
  PMemBlock r = nullptr;
  EXPECT_FALSE(fifo.GetNewReadBlock(r));
  EXPECT_EQ(fifo.GetBufferFill(), 0);
}

TEST(FiFoList, ProducerAndConsumerThreadsKeepEveryRecordInOrder) {
  constexpr int kBlocks = 20000;
  TFiFoList fifo(3, 4);  // a small ring, so both ends wait often
  std::thread producer([&] {
    PMemBlock w = nullptr;
    uint32_t value = 0;
    ASSERT_TRUE(fifo.GetNewWriteBlock(w));
    for (int b = 0; b < kBlocks; ++b) {
      w->Size = 1 + b % 4;
      for (int i = 0; i < w->Size; ++i) w->Data[i] = value++;
      ASSERT_TRUE(fifo.GetNewWriteBlock(w));
    }
    fifo.SetStopIt(true);
  });
  uint32_t expected = 0;
  PMemBlock r = nullptr;
  while (fifo.GetNewReadBlock(r)) {
    for (int i = 0; i < r->Size; ++i) ASSERT_EQ(r->Data[i], expected++);
    fifo.ReadBlockFinished();
  }
  producer.join();
  EXPECT_EQ(expected, uint32_t{kBlocks / 4 * 10});
}

TEST(FiFoList, FirstStopReasonWins) {
  TFiFoList fifo(2, 1);
  EXPECT_EQ(fifo.StopReason(), srNone);
  fifo.RecordStop(srDeviceError, "GetTTTRData Error cable");
  fifo.RecordStop(srEnded);
  EXPECT_EQ(fifo.StopReason(), srDeviceError);
  EXPECT_EQ(fifo.StopError(), "GetTTTRData Error cable");
}

}  // namespace
}  // namespace vsk
