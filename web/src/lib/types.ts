// Shapes of the native commands' results as the page reads them.

export interface UserProfile {
  id: string;
  email: string;
  name: string;
  picture?: string | null;
  verified_email?: boolean;
  locale?: string | null;
}

export type LoginStatus = 'Checking' | 'NotLoggedIn' | 'LoggingIn' | 'LoggedIn' | 'TokenExpired' | { Error: string };

export interface ReauthenticationRequest {
  requires_reauth: boolean;
  error_type?: string;
  user_message?: string;
  technical_message?: string;
  suggested_action?: string;
  retry_after_seconds?: number | null;
}

export interface SessionRestoreResult {
  success: boolean;
  requires_login?: boolean;
  message?: string;
  user_profile?: UserProfile | null;
}

export interface LoginResponse {
  success: boolean;
  message: string;
  auth_url?: string | null;
}

export interface ApiConfigStatus {
  api_available: boolean;
  config_source?: string;
  message?: string;
}

export interface SecurityLockoutStatus {
  is_locked: boolean;
  remaining_seconds?: number;
  failure_count?: number;
  message?: string;
}

export interface SecurityStatus {
  is_violation: boolean;
  failure_count?: number;
  lockout_until?: string | null;
  message?: string;
  requires_admin_intervention?: boolean;
}

export interface NetworkStatus {
  is_online: boolean;
  [key: string]: unknown;
}

export type CategoryType = 'duration' | 'one_shot';

export interface Category {
  id: number;
  user_id?: string;
  name: string;
  color?: string | null;
  sort_order: number;
  category_type: CategoryType | string;
  unit?: string | null;
  created_at?: string;
  updated_at?: string;
}

export interface CategoryResponse {
  success: boolean;
  category?: Category | null;
  categories?: Category[] | null;
  message?: string | null;
  error?: string | null;
}
