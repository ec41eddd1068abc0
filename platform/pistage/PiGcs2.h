#pragma once

// The motion-controller calls the micromanipulator uses. Each returns nonzero on success; on
// failure the controller keeps an error code that PI_GetError reports (and clears).
extern "C" {
int PI_MOV(int id, const char* axes, const double* values);
int PI_POS(int id, const char* axes, const double* values);
int PI_VEL(int id, const char* axes, const double* values);
int PI_ACC(int id, const char* axes, const double* values);
int PI_DEC(int id, const char* axes, const double* values);
int PI_HLT(int id, const char* axes);
int PI_FNL(int id, const char* axes);
int PI_STP(int id);
int PI_qPOS(int id, const char* axes, double* values);
int PI_IsMoving(int id, const char* axes, int* values);
int PI_GetError(int id);
}
