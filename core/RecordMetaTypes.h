#pragma once

// Registers the shared records with Qt's meta-type system under their own
// names, so that they can travel by value in queued signals between threads.
// Safe to call any number of times from any thread; call it before the first
// queued connection that carries one of them.
void registerRecordMetaTypes();
